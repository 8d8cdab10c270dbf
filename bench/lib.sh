# Shared by the bench scripts (sourced, after they set $work).

# Runs a command with its output in $work/out; prints "seconds peak_kB" (wall time, peak resident
# memory). On failure prints the end of the output to stderr and returns 1.
measure() {
  local t0 t1
  t0="$(date +%s.%N)"
  /usr/bin/time -f "%M" -o "$work/mem" "$@" >"$work/out" 2>&1 || { tail -20 "$work/out" >&2; return 1; }
  t1="$(date +%s.%N)"
  echo "$(echo "$t1 - $t0" | bc -l | awk '{printf "%.2f", $1}') $(tail -1 "$work/mem")"
}
