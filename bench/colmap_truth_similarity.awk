# The similarity that best puts a model's cameras (COLMAP's text images.txt: COLMAP's own model or
# Pixolt's export-cameras) on the true ones of a synthesised block, as the 4 x 4 matrix of colmap
# model_transformer. It fits the centres and a point one centre spread (of each frame) ahead of
# each camera along its axis: centres alone leave the roll about a line of cameras free (a facade
# walk), which tilted COLMAP's facade model by 3.6 degrees. Images match by name without case
# or extension (the export's copies are PNG).
#
# usage: awk -f colmap_truth_similarity.awk TRUTH/cameras.txt MODEL_TXT/images.txt
# (Horn's closed form: the rotation is the quaternion of the largest eigenvalue of his 4 x 4
# matrix, found by power iteration; the scale is the ratio of the spreads.)
function key(name) { name = tolower(name); sub(/\.[^.\/]*$/, "", name); return name }
FNR == NR {
  if ($0 ~ /^#/ || NF < 13) next
  n = key($1)
  for (i = 1; i <= 3; i++) tc[n, i] = $(i + 1)
  tz[n, 1] = -$7; tz[n, 2] = -$10; tz[n, 3] = -$13
  next
}
/^#/ { next }
{
  if (odd = !odd) {
    w = $2; x = $3; y = $4; z = $5; n = key($10)
    R[1,1] = 1-2*(y*y+z*z); R[1,2] = 2*(x*y-w*z); R[1,3] = 2*(x*z+w*y)
    R[2,1] = 2*(x*y+w*z); R[2,2] = 1-2*(x*x+z*z); R[2,3] = 2*(y*z-w*x)
    R[3,1] = 2*(x*z-w*y); R[3,2] = 2*(y*z+w*x); R[3,3] = 1-2*(x*x+y*y)
    if (!((n, 1) in tc)) next
    k++
    for (i = 1; i <= 3; i++) {
      c = 0; for (j = 1; j <= 3; j++) c -= R[j, i] * $(5 + j)
      ac[k, i] = c; az[k, i] = R[3, i]; bc[k, i] = tc[n, i]; bz[k, i] = tz[n, i]
    }
  }
}
END {
  if (k < 3) { print "fewer than three cameras match the truth" > "/dev/stderr"; exit 1 }
  for (i = 1; i <= 3; i++) {
    for (m = 1; m <= k; m++) { meanb[i] += bc[m, i]; meana[i] += ac[m, i] }
    meanb[i] /= k; meana[i] /= k
  }
  for (m = 1; m <= k; m++) for (i = 1; i <= 3; i++) { db2 += (bc[m, i] - meanb[i]) ^ 2; da2 += (ac[m, i] - meana[i]) ^ 2 }
  db = sqrt(db2 / k); da = sqrt(da2 / k)
  # Centres and a point one spread ahead of each camera, so that the roll about a line of cameras is held.
  p = 0
  for (m = 1; m <= k; m++) {
    p++; for (i = 1; i <= 3; i++) { A[p, i] = ac[m, i]; B[p, i] = bc[m, i] }
    p++; for (i = 1; i <= 3; i++) { A[p, i] = ac[m, i] + da * az[m, i]; B[p, i] = bc[m, i] + db * bz[m, i] }
  }
  for (i = 1; i <= 3; i++) { for (m = 1; m <= p; m++) { ma[i] += A[m, i]; mb[i] += B[m, i] } ma[i] /= p; mb[i] /= p }
  for (m = 1; m <= p; m++) for (i = 1; i <= 3; i++) {
    sa += (A[m, i] - ma[i]) ^ 2; sb += (B[m, i] - mb[i]) ^ 2
    for (j = 1; j <= 3; j++) S[i, j] += (A[m, i] - ma[i]) * (B[m, j] - mb[j])
  }
  s = sqrt(sb / sa)
  N[1,1] = S[1,1]+S[2,2]+S[3,3]; N[1,2] = S[2,3]-S[3,2]; N[1,3] = S[3,1]-S[1,3]; N[1,4] = S[1,2]-S[2,1]
  N[2,2] = S[1,1]-S[2,2]-S[3,3]; N[2,3] = S[1,2]+S[2,1]; N[2,4] = S[3,1]+S[1,3]
  N[3,3] = -S[1,1]+S[2,2]-S[3,3]; N[3,4] = S[2,3]+S[3,2]
  N[4,4] = -S[1,1]-S[2,2]+S[3,3]
  for (i = 1; i <= 4; i++) for (j = 1; j < i; j++) N[i, j] = N[j, i]
  shift = 0; for (i = 1; i <= 4; i++) for (j = 1; j <= 4; j++) shift += (N[i, j] < 0 ? -N[i, j] : N[i, j])
  q[1] = 1; q[2] = q[3] = q[4] = 0
  for (it = 0; it < 500; it++) {
    nn = 0
    for (i = 1; i <= 4; i++) { v[i] = shift * q[i]; for (j = 1; j <= 4; j++) v[i] += N[i, j] * q[j]; nn += v[i] ^ 2 }
    for (i = 1; i <= 4; i++) q[i] = v[i] / sqrt(nn)
  }
  w = q[1]; x = q[2]; y = q[3]; z = q[4]
  Q[1,1] = 1-2*(y*y+z*z); Q[1,2] = 2*(x*y-w*z); Q[1,3] = 2*(x*z+w*y)
  Q[2,1] = 2*(x*y+w*z); Q[2,2] = 1-2*(x*x+z*z); Q[2,3] = 2*(y*z-w*x)
  Q[3,1] = 2*(x*z-w*y); Q[3,2] = 2*(y*z+w*x); Q[3,3] = 1-2*(x*x+y*y)
  for (i = 1; i <= 3; i++) {
    t = mb[i]; for (j = 1; j <= 3; j++) t -= s * Q[i, j] * ma[j]
    printf "%.12g %.12g %.12g %.12g\n", s * Q[i, 1], s * Q[i, 2], s * Q[i, 3], t
  }
  print "0 0 0 1"
}
