// The Windows side of the test support: scratch directories, child processes
// and standard output.
#include "support/test_support.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <thread>

namespace test_support {

namespace {

// The first conversion call only measures, the second fills. Empty text returns early because the
// conversion rejects a length of 0.
std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// One argument as the C runtime's command-line parser gives it back:
// quotes around it, backslashes doubled only before a quote.
std::wstring quoted(const std::wstring& argument) {
  // An empty argument needs its quotes, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  // Each round takes a run of backslashes and the character after it. The loop leaves only through
  // the break, once a run, perhaps of length 0, reaches the end.
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < argument.size() && argument[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == argument.size()) {
      out.append(2 * backslashes, L'\\');
      break;
    }
    // Before a quote, n backslashes become 2n + 1, the last one escaping the quote: one becomes
    // three. Before anything else they stay as they are.
    out.append(argument[i] == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    out.push_back(argument[i]);
  }
  return out + L"\"";
}

// Holds bare handles and closes nothing itself; run_program closes each end.
struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

// A pipe whose child end is inherited and the parent's not.
Pipe make_pipe(bool child_reads) {
  // CreatePipe makes both ends inheritable, so the parent's end has the flag taken away
  // afterwards. A child that inherited the write end of its own input would never see it end.
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  Pipe pipe;
  if (!CreatePipe(&pipe.read, &pipe.write, &inherited, 0)) throw std::runtime_error("CreatePipe failed");
  SetHandleInformation(child_reads ? pipe.write : pipe.read, HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

// Runs on a thread of its own until the last write end closes and ReadFile fails. The string must
// outlive that thread.
void drain(HANDLE from, std::string* into) {
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) into->append(buffer, got);
}

}  // namespace

ScratchDir::ScratchDir() {
  previous_ = std::filesystem::current_path().string();
  std::random_device random;
  std::filesystem::path made;
  // create_directory returns false for a name already there, and another number is then drawn.
  do {
    made = std::filesystem::temp_directory_path() / ("zorvex-test-" + std::to_string(random()));
  } while (!std::filesystem::create_directory(made));
  path_ = made.string();
  std::filesystem::current_path(made);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Windows does not remove a directory that is a process's current one, so leaving comes first.
  // The error codes keep the destructor from throwing.
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

RunResult run_program(const std::vector<std::string>& argv, const std::string& input) {
  std::wstring command;
  // Windows passes one command line rather than an array, so each argument is quoted and joined
  // with spaces. The string is not const because CreateProcessW may write to its buffer.
  for (const auto& argument : argv) command += (command.empty() ? L"" : L" ") + quoted(widen(argument));
  Pipe in = make_pipe(true), out = make_pipe(false), err = make_pipe(false);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.read;
  startup.hStdOutput = out.write;
  startup.hStdError = err.write;
  PROCESS_INFORMATION process{};
  const bool started = CreateProcessW(widen(argv[0]).c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  // With the parent's copies of the child's ends closed, the readers see their pipes end once the
  // child's side is gone.
  CloseHandle(in.read);
  CloseHandle(out.write);
  CloseHandle(err.write);
  if (!started) {
    for (HANDLE h : {in.write, out.read, err.read}) CloseHandle(h);
    throw std::runtime_error("CreateProcess failed: " + argv[0]);
  }
  RunResult result;
  // Both outputs are read while the input is written: a child that fills
  // one pipe waits for us as we would wait for it.
  std::thread out_reader(drain, out.read, &result.out);
  std::thread err_reader(drain, err.read, &result.err);
  std::size_t written = 0;
  while (written < input.size()) {
    DWORD wrote = 0;
    // At most 65536 bytes go per call, which also fits the size into a DWORD: 100000 bytes go as
    // 65536 and 34464.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(input.size() - written, 1 << 16));
    if (!WriteFile(in.write, input.data() + written, chunk, &wrote, nullptr)) break;  // the child stopped reading
    written += wrote;
  }
  // This is the child's end of input and must precede the joins: a child reading to the end would
  // otherwise keep its outputs open and the readers waiting.
  CloseHandle(in.write);
  out_reader.join();
  err_reader.join();
  CloseHandle(out.read);
  CloseHandle(err.read);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  // There is no signal form here. A crash code such as 0xC0000005 comes out as a negative number.
  result.status = static_cast<int>(status);
  return result;
}

std::string capture_stdout(void (*f)(void*), void* context) {
  std::fflush(stdout);
  const std::filesystem::path name =
      std::filesystem::temp_directory_path() / ("zorvex-capture-" + std::to_string(GetCurrentProcessId()));
  std::FILE* file = _wfopen(name.c_str(), L"w+b");
  if (!file) throw std::runtime_error("cannot make " + name.string());
  const int saved = _dup(1);
  _dup2(_fileno(file), 1);
  f(context);
  std::fflush(stdout);
  _dup2(saved, 1);
  _close(saved);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  std::fclose(file);
  // The file is closed first, since Windows refuses to delete one the C runtime still holds open.
  std::filesystem::remove(name);
  return text;
}

const bool BUILD_MACHINE_PROGRAMS_RUN = false;
const bool CHILD_TAKES_A_SWITCH = false;

int run_main_in_child(const std::vector<std::string>& args, void (*prepare)()) {
  // Throwing keeps a test from passing or failing without the switch it relies on.
  if (prepare) throw std::logic_error("no switch of the test reaches zorvex.exe");
  return run_zorvex(args).status;
}

}  // namespace test_support
