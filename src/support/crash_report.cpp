/*
 * Writes a text report when the process dies from a fatal signal or std::terminate, then lets the
 * earlier handlers act. InstallCrashReporting does the work that needs allocation or the C
 * library's time functions beforehand: it formats the header and properties into a HandlerState,
 * publishes that through g_state and hooks the signals. OnFatalSignal then needs just stack
 * buffers and plain write calls for the main part, and leaves the allocating stack trace to the
 * end. UninstallCrashReporting puts the earlier handlers back before it frees the state, because a
 * handler may read it until then.
 */
#include "support/crash_report.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <ostream>
#include <streambuf>
#include <system_error>

#include <backward.hpp>

#include "support/app_folders.h"
#include "support/profile_keys.h"
#include "support/system_info.h"

#ifndef PIXOLT_VERSION
#define PIXOLT_VERSION "0.0.0"
#endif

namespace pixolt {

namespace fs = std::filesystem;

namespace support {

namespace {

struct SignalEntry {
  int signal;
  const char* name;
  int crashKind;  // code of the "ExceptionTypeMeaning" line
  bool fault;     // raised by the faulting instruction itself when si_code > 0
};

// An entry's position is also its index in HandlerState::previous, so saving, restoring and
// handing on must use the same table. The kinds have to agree with the text of
// ExceptionTypeMeaning.
constexpr SignalEntry kSignals[] = {
    {SIGABRT, "SIGABRT", 7, false}, {SIGFPE, "SIGFPE", 8, true},  {SIGILL, "SIGILL", 9, true},
    {SIGSEGV, "SIGSEGV", 11, true}, {SIGBUS, "SIGBUS", 11, true},
};
constexpr int kTerminateCrashKind = 1;
// Symbol resolution with debug information needs far more than the default signal stack.
constexpr size_t kAltStackSize = 8 * 1024 * 1024;

struct HandlerState {
  std::string folder;  // with trailing separator
  std::string head;    // Application, Version, Subject lines
  std::string body;    // the properties
  // Fixed at installation, because localtime_r is not async-signal-safe and cannot be called from
  // the handler.
  long utcOffsetSeconds = 0;
  struct sigaction previous[std::size(kSignals)]{};
  std::unique_ptr<char[]> altStack;
  stack_t previousAltStack{};
  // previousAltStack is meaningful only when this is true.
  bool altStackSet = false;
  std::terminate_handler previousTerminate = nullptr;
};

// Non-null means installed. It owns the state from a successful installation until
// UninstallCrashReporting deletes it.
std::atomic<HandlerState*> g_state{nullptr};
// -1 means no mark, and the report then uses the kind of the signal's own table entry.
std::atomic<int> g_crashKind{-1};
// The first thread to set this flag writes the report; g_written tells the others that it is
// finished.
std::atomic_flag g_writing = ATOMIC_FLAG_INIT;
std::atomic<bool> g_written{false};

// ---- async-signal-safe formatting and writing ------------------------------------------

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // write may take only part of the data, so the loop advances by what was accepted.
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      // An interrupted call is repeated. Any other error drops the rest quietly, as a dying
      // process has nobody to tell.
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void WriteText(int fd, const char* text) {
  WriteAll(fd, text, std::strlen(text));
}

// Decimal digits of v, zero-padded to width, into out (at least 24 bytes); returns the length.
size_t FormatUnsigned(char* out, unsigned long long v, int width) {
  char digits[24];
  int n = 0;
  // Digits come out lowest first and are reversed below: 7 at width 2 is stored as '7', '0' and
  // ends as "07". The do loop makes zero give "0" rather than nothing.
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 && n < 24);
  while (n < width && n < 24) digits[n++] = '0';
  for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  out[n] = '\0';
  return static_cast<size_t>(n);
}

void WriteUnsigned(int fd, unsigned long long v, int width = 0) {
  // Room for 24 digits and the terminating zero.
  char buffer[25];
  WriteAll(fd, buffer, FormatUnsigned(buffer, v, width));
}

void WriteHex(int fd, std::uintptr_t v) {
  // "0x" and two digits per byte, without a terminating zero because WriteAll takes the length.
  char buffer[2 + sizeof(v) * 2];
  buffer[0] = '0';
  buffer[1] = 'x';
  // Highest digit first, leading zeros included: with 8-byte addresses the shift runs from 60 down
  // to 0.
  for (size_t i = 0; i < sizeof(v) * 2; ++i)
    buffer[2 + i] = "0123456789abcdef"[(v >> (4 * (sizeof(v) * 2 - 1 - i))) & 0xf];
  WriteAll(fd, buffer, sizeof(buffer));
}

struct LocalTime {
  int year, month, day, hour, minute, second;
};

// Calendar date of a count of seconds since 1970 (proleptic Gregorian), without the C library.
LocalTime CivilFromSeconds(long long t) {
  long long days = t / 86400;
  long long rem = t % 86400;
  // C++ division rounds towards zero, so times before 1970 need a correction: t = -1 gives day 0
  // and remainder -1, which become day -1 and 86399, that is 23:59:59 on the day before.
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  LocalTime lt{};
  lt.hour = static_cast<int>(rem / 3600);
  lt.minute = static_cast<int>(rem % 3600 / 60);
  lt.second = static_cast<int>(rem % 60);
  // Moves the origin from 1 January 1970 to 1 March of year 0. With years starting in March, the
  // leap day is the last day of a year and needs no special case.
  days += 719468;
  // The calendar repeats every 400 years, or 146097 days; the subtraction makes the division round
  // down for negative days.
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  // Year within the 400-year era, with the leap days taken out before dividing by 365. For t = 0,
  // days is 719468, era 4, doe 135080 and yoe 369; then doy is 306 and mp 10, which gives 1
  // January, and the year is 369 + 1600 + 1 = 1970.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months counted from March = 0; the months from March on have lengths that fit this linear
  // formula.
  const unsigned mp = (5 * doy + 2) / 153;
  lt.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  lt.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so they belong to the next calendar year.
  lt.year = static_cast<int>(yoe + era * 400 + (lt.month <= 2 ? 1 : 0));
  return lt;
}

// "crash-YYYYMMDD-HHMMSS-<pid>.txt" into out (at least 64 bytes).
size_t FormatFileName(char* out, const LocalTime& t, unsigned long long pid) {
  size_t n = 0;
  auto put = [&](const char* s) {
    while (*s) out[n++] = *s++;
  };
  put("crash-");
  // Each call also stores a terminating zero, which the next piece overwrites because n counts the
  // digits alone.
  n += FormatUnsigned(out + n, static_cast<unsigned long long>(t.year), 4);
  n += FormatUnsigned(out + n, static_cast<unsigned long long>(t.month), 2);
  n += FormatUnsigned(out + n, static_cast<unsigned long long>(t.day), 2);
  put("-");
  n += FormatUnsigned(out + n, static_cast<unsigned long long>(t.hour), 2);
  n += FormatUnsigned(out + n, static_cast<unsigned long long>(t.minute), 2);
  n += FormatUnsigned(out + n, static_cast<unsigned long long>(t.second), 2);
  put("-");
  n += FormatUnsigned(out + n, pid, 0);
  put(".txt");
  out[n] = '\0';
  return n;
}

// Stream buffer over a file descriptor with a fixed buffer, for the stack trace printer.
class FdStreamBuf : public std::streambuf {
 public:
  explicit FdStreamBuf(int fd) : m_fd(fd) { setp(m_buffer, m_buffer + sizeof(m_buffer)); }
  ~FdStreamBuf() override { Flush(); }

 protected:
  // Called when the buffer is full; flushing first guarantees room for c.
  int_type overflow(int_type c) override {
    Flush();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override {
    Flush();
    // Reports success even if the write failed, since WriteAll returns no result.
    return 0;
  }

 private:
  void Flush() {
    WriteAll(m_fd, pbase(), static_cast<size_t>(pptr() - pbase()));
    setp(m_buffer, m_buffer + sizeof(m_buffer));
  }
  int m_fd;
  char m_buffer[1024];
};

void WriteStackTrace(int fd, siginfo_t* info, void* context) {
  // Symbol resolution allocates: it comes last, after everything else is on disk.
  backward::StackTrace trace;
  void* pc = nullptr;
#if defined(__x86_64__)
  // The faulting address comes as a register value: only a cast makes it the pointer it is.
  pc = reinterpret_cast<void*>(  // NOLINT(performance-no-int-to-ptr)
      static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  pc = reinterpret_cast<void*>(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#endif
  // With a known program counter the trace starts at the interrupted instruction instead of inside
  // this handler. On other processors pc stays null and the trace is taken from here.
  if (pc)
    trace.load_from(pc, 64, context, info->si_addr);
  else
    trace.load_here(64, context, info->si_addr);
  FdStreamBuf buffer(fd);
  std::ostream out(&buffer);
  backward::Printer printer;
  printer.snippet = false;
  printer.color_mode = backward::ColorMode::never;
  printer.address = true;
  printer.object = true;
  printer.print(trace, out);
  out.flush();
}

void WriteReport(const HandlerState& state, const SignalEntry& entry, siginfo_t* info, void* context) {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  // Both the file name and the "Time" line come from this one value, so they agree.
  const LocalTime t = CivilFromSeconds(static_cast<long long>(now.tv_sec) + state.utcOffsetSeconds);
  const unsigned long long pid = static_cast<unsigned long long>(::getpid());

  char path[4096 + 64];
  // The 64 bytes are what FormatFileName requires; a longer folder path means no report rather
  // than an overrun.
  if (state.folder.size() + 64 > sizeof(path)) return;
  // FormatFileName appends the name and the terminating zero.
  std::memcpy(path, state.folder.data(), state.folder.size());  // NOLINT(bugprone-not-null-terminated-result)
  FormatFileName(path + state.folder.size(), t, pid);
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // Without a file the report is skipped, but OnFatalSignal still hands the signal on.
  if (fd < 0) return;

  WriteAll(fd, state.head.data(), state.head.size());
  WriteText(fd, "Time: ");
  WriteUnsigned(fd, static_cast<unsigned long long>(t.year), 4);
  WriteText(fd, "-");
  WriteUnsigned(fd, static_cast<unsigned long long>(t.month), 2);
  WriteText(fd, "-");
  WriteUnsigned(fd, static_cast<unsigned long long>(t.day), 2);
  WriteText(fd, " ");
  WriteUnsigned(fd, static_cast<unsigned long long>(t.hour), 2);
  WriteText(fd, ":");
  WriteUnsigned(fd, static_cast<unsigned long long>(t.minute), 2);
  WriteText(fd, ":");
  WriteUnsigned(fd, static_cast<unsigned long long>(t.second), 2);
  WriteText(fd, "\nProcess: ");
  WriteUnsigned(fd, pid);
  WriteText(fd, "\nSignal: ");
  WriteUnsigned(fd, static_cast<unsigned long long>(entry.signal));
  WriteText(fd, " ");
  WriteText(fd, entry.name);
  // A mark left by OnTerminate wins over the signal: terminate normally ends in abort, so SIGABRT
  // would otherwise show kind 7 instead of 1.
  const int marked = g_crashKind.load();
  WriteText(fd, "\nCrash kind: ");
  WriteUnsigned(fd, static_cast<unsigned long long>(marked >= 0 ? marked : entry.crashKind));
  // A positive si_code means the kernel raised the signal for a fault. For one sent by kill or
  // raise, si_addr holds no fault address.
  if (entry.fault && info->si_code > 0) {
    WriteText(fd, "\nFault address: ");
    WriteHex(fd, reinterpret_cast<std::uintptr_t>(info->si_addr));
  }
  WriteText(fd, "\n\n");
  WriteAll(fd, state.body.data(), state.body.size());
  WriteText(fd, "\n");  // the trace brings its own "Stack trace" heading
  WriteStackTrace(fd, info, context);
  WriteText(fd, "\n");
  ::fsync(fd);
  ::close(fd);
}

const SignalEntry* FindSignal(int signal, size_t* index) {
  for (size_t i = 0; i < std::size(kSignals); ++i)
    if (kSignals[i].signal == signal) {
      *index = i;
      return &kSignals[i];
    }
  return nullptr;
}

void OnFatalSignal(int signal, siginfo_t* info, void* context) {
  // The calls below change errno, which the interrupted code may still need if a previous handler
  // lets it continue.
  const int savedErrno = errno;
  HandlerState* state = g_state.load();
  size_t index = 0;
  const SignalEntry* entry = FindSignal(signal, &index);
  if (state && entry) {
    if (!g_writing.test_and_set()) {
      WriteReport(*state, *entry, info, context);
      g_written = true;
    } else {
      // Another thread is writing its report: give it time to finish before the process dies.
      struct timespec pause {
        0, 10 * 1000 * 1000
      };
      // At most 1000 waits of 10 ms, about ten seconds, so a stuck writer cannot hold the process
      // for ever.
      for (int i = 0; i < 1000 && !g_written.load(); ++i) nanosleep(&pause, nullptr);
    }
  }

  // Hand the signal on as if this handler had never been there.
  struct sigaction action {};
  if (state && entry) {
    action = state->previous[index];
  } else {
    action.sa_handler = SIG_DFL;
  }
  // Must precede both ways out below, or the repeated signal would come straight back to this
  // handler.
  sigaction(signal, &action, nullptr);
  errno = savedErrno;
  // A faulting instruction faults again on return and meets the previous action; a sent or
  // raised signal must be raised again.
  if (entry && entry->fault && info->si_code > 0) return;
  // A signal is blocked while its handler runs, so raise would leave it pending until the return.
  // Unblocking it first delivers it here.
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal);
}

void OnTerminate() {
  // Set before the previous handler runs, because that one usually aborts and the report is then
  // written from the SIGABRT handler.
  g_crashKind = kTerminateCrashKind;
  HandlerState* state = g_state.load();
  if (state && state->previousTerminate) state->previousTerminate();
  // Reached when there is no previous handler or it returned; a terminate handler must not return.
  std::abort();
}

// "Name: value", continuation lines of the value indented by two blanks.
void AppendProperty(std::string& text, const std::string& name, const std::string& value) {
  text += name;
  text += ": ";
  for (char c : value) {
    // Dropping carriage returns makes both line ending styles alike: "a\r\nb" is stored as "a", a
    // line break and "  b".
    if (c == '\r') continue;
    text += c;
    if (c == '\n') text += "  ";
  }
  text += '\n';
}

}  // namespace

const std::string& ExceptionTypeMeaning() {
  // Of these codes the signal table and OnTerminate produce 1, 7, 8, 9 and 11.
  static const std::string text =
      "0 structured exception;\n"
      "1 terminate call;\n"
      "2 unexpected call;\n"
      "3 pure virtual function call;\n"
      "4 memory allocation failure;\n"
      "5 buffer overrun;\n"
      "6 invalid parameter;\n"
      "7 abort signal (SIGABRT);\n"
      "8 floating-point error signal (SIGFPE);\n"
      "9 illegal instruction signal (SIGILL);\n"
      "10 interrupt signal (SIGINT);\n"
      "11 invalid storage access signal (SIGSEGV);\n"
      "12 termination request signal (SIGTERM).;";
  return text;
}

std::string CrashReportSubject(const std::string& appName, const std::string& version) {
  return appName + " (ver. " + version + ") Error report";
}

std::string CrashReportFolder() {
  return (fs::path(AppDataFolder()) / "CrashReports").string();
}

CrashProperties CrashReportProperties(const std::string& screenResolution, const std::string& pixelDepth) {
  CrashProperties props;
  props.emplace_back("ExceptionTypeMeaning", ExceptionTypeMeaning());
  props.emplace_back("OS_Info", GetOSInfo());
  props.emplace_back("Screen_Pixel_Depth", pixelDepth.empty() ? "unknown" : pixelDepth);
  props.emplace_back("Screen_Resolution", screenResolution.empty() ? "unknown" : screenResolution);
  props.emplace_back("RAM_Info", GetRAMInfo());
  const std::vector<std::string> adapters = GetDisplayAdaptersList();
  // Keeps an adapter line in the report even when the list is empty; the loop below then adds
  // nothing.
  if (adapters.empty()) props.emplace_back("Graphic_Adapter_0", "not found");
  for (size_t i = 0; i < adapters.size(); ++i)
    props.emplace_back("Graphic_Adapter_" + std::to_string(i), adapters[i]);
  props.emplace_back("User Data - Name", GetProfileValue(support::keys::kUserDataName));
  props.emplace_back("User Data - Surname", GetProfileValue(support::keys::kUserDataSurname));
  props.emplace_back("User Data - email", GetProfileValue(support::keys::kUserDataEMail));
  props.emplace_back("User Data - company", GetProfileValue(support::keys::kUserDataCompany));
  props.emplace_back("User Data - telephone", GetProfileValue(support::keys::kUserDataTel));
  return props;
}

CrashReportSetup DefaultCrashReportSetup(const std::string& screenResolution, const std::string& pixelDepth) {
  CrashReportSetup setup;
  setup.appName = ExecutableTitle();
  setup.version = PIXOLT_VERSION;
  setup.folder = CrashReportFolder();
  setup.properties = CrashReportProperties(screenResolution, pixelDepth);
  return setup;
}

std::string CrashReportFileName(int year, int month, int day, int hour, int minute, int second, long pid) {
  char name[64];
  // Uses the handler's own formatter, so the names match: 2024, 3, 5, 14, 7, 9 and process 42 give
  // "crash-20240305-140709-42.txt".
  FormatFileName(name, LocalTime{year, month, day, hour, minute, second},
                 static_cast<unsigned long long>(pid));
  return name;
}

bool InstallCrashReporting(const CrashReportSetup& setup, std::string& error) {
  // A second installation would save OnFatalSignal as its own previous action, and handing a
  // signal on would lead back to it.
  if (g_state.load()) {
    error = "crash reporting is already installed";
    return false;
  }
  std::error_code ec;
  fs::create_directories(setup.folder, ec);
  // The folder's existence decides, not the result of creating it, so an existing folder is fine.
  if (!fs::is_directory(setup.folder, ec)) {
    error = "cannot create the crash report folder " + setup.folder;
    return false;
  }

  auto state = std::make_unique<HandlerState>();
  state->folder = setup.folder;
  // The handler appends the file name directly to this string.
  if (state->folder.empty() || state->folder.back() != '/') state->folder += '/';
  AppendProperty(state->head, "Application", setup.appName);
  AppendProperty(state->head, "Version", setup.version);
  AppendProperty(state->head, "Subject", CrashReportSubject(setup.appName, setup.version));
  for (const auto& [name, value] : setup.properties) AppendProperty(state->body, name, value);

  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  state->utcOffsetSeconds = local.tm_gmtoff;

  // Make the unwinder load its libraries now rather than inside the handler.
  {
    backward::StackTrace warmup;
    warmup.load_here(4);
  }

  // A stack overflow leaves no room for a handler on the normal stack. sigaltstack affects the
  // calling thread alone, so uninstalling belongs on the thread that installed.
  state->altStack.reset(new char[kAltStackSize]);
  stack_t stack{};
  stack.ss_sp = state->altStack.get();
  stack.ss_size = kAltStackSize;
  // Failure is tolerated: the handlers are still installed and run on the normal stack.
  if (sigaltstack(&stack, &state->previousAltStack) == 0) state->altStackSet = true;

  // Resets what an earlier installation may have left, so that a new one can write a report again.
  g_crashKind = -1;
  g_written = false;
  g_writing.clear();
  // Published before the first handler is installed, so a signal arriving at once finds its state.
  g_state = state.get();
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction action {};
    action.sa_sigaction = &OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    if (sigaction(kSignals[i].signal, &action, &state->previous[i]) != 0) {
      // The text is built before the rollback, whose calls could change errno.
      error = std::string("cannot install the handler of ") + kSignals[i].name + ": " + std::strerror(errno);
      // Only the entries before i were replaced: a failure at SIGSEGV, index 3, restores 0 to 2.
      // g_state is cleared as well, because returning frees the state.
      for (size_t j = 0; j < i; ++j) sigaction(kSignals[j].signal, &state->previous[j], nullptr);
      if (state->altStackSet) sigaltstack(&state->previousAltStack, nullptr);
      g_state = nullptr;
      return false;
    }
  }
  state->previousTerminate = std::set_terminate(&OnTerminate);
  (void)state.release();  // g_state holds it for the rest of the process
  return true;
}

void UninstallCrashReporting() {
  HandlerState* state = g_state.load();
  if (!state) return;
  std::set_terminate(state->previousTerminate);
  for (size_t i = 0; i < std::size(kSignals); ++i)
    sigaction(kSignals[i].signal, &state->previous[i], nullptr);
  g_state = nullptr;
  if (state->altStackSet) {
    stack_t previous = state->previousAltStack;
    // A null stack pointer means there was no alternate stack before, so it is switched off
    // instead of set.
    if (previous.ss_sp == nullptr) previous.ss_flags = SS_DISABLE;
    sigaltstack(&previous, nullptr);
  }
  // Frees the alternate stack too, which is why the kernel had to be pointed away from it first.
  delete state;
}

bool IsCrashReportingInstalled() {
  return g_state.load() != nullptr;
}

}  // namespace support

}  // namespace pixolt
