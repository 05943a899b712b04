// Fuzz target for the command line: the arguments converted to code page 932 as main gets
// them, then parsed into server, port and nickname.
//
// Input: up to 5 arguments separated by NUL bytes, after the program's name. A conversion
// that fails must name an argument that is valid UTF-8 and the first character of it that
// code page 932 lacks; one that succeeds must keep every argument that is not UTF-8 byte
// for byte and give each UTF-8 one as the same characters in code page 932 (the JIS forms
// as their code page 932 counterparts), never longer. The parse must follow the forms:
// --help, --version and --settings alone, no server beginning with "-", the port and the
// nickname taken from the converted arguments.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/args.h"
#include "app/command_line.h"
#include "text/cp932.h"
#include "text/utf8.h"

namespace {

constexpr int MAX_ARGUMENTS = 5;

[[noreturn]] void fail(const char* what, int argument) {
  std::fprintf(stderr, "args_fuzz: %s (argument %d)\n", what, argument);
  std::abort();
}

void check(bool ok, const char* what, int argument) {
  if (!ok) fail(what, argument);
}

// The characters of a text that is valid UTF-8 as a whole; false when it is not.
bool decode_utf8(const char* text, std::vector<char32_t>* out) {
  utf8_decoder d;
  out->clear();
  for (const char* p = text; *p != 0; ++p) {
    char32_t c = 0;
    utf8_result r = utf8_step(&d, static_cast<uint8_t>(*p), &c);
    if (r == UTF8_INVALID || r == UTF8_AGAIN) return false;
    if (r == UTF8_CHAR) out->push_back(c);
  }
  return d.missing == 0;
}

// The characters code page 932 bytes stand for; false at a byte or pair that is no
// character (the ASCII controls count as themselves).
bool decode_cp932(const char* text, std::vector<char32_t>* out) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  out->clear();
  for (size_t i = 0; s[i] != 0; ++i) {
    if (s[i] < 0x20 || s[i] == 0x7F) {
      out->push_back(s[i]);
    } else if (cp932_is_lead(s[i])) {
      char32_t c = cp932_double(s[i], s[i + 1]);
      if (c == 0) return false;
      out->push_back(c);
      ++i;
    } else {
      char32_t c = cp932_single(s[i]);
      if (c == 0) return false;
      out->push_back(c);
    }
  }
  return true;
}

// A converted argument against the one typed.
void check_converted(const char* typed, const char* converted, int i) {
  std::vector<char32_t> chars, back;
  if (!decode_utf8(typed, &chars)) {
    check(std::strcmp(typed, converted) == 0, "an argument that is not UTF-8 was changed", i);
    return;
  }
  check(std::strlen(converted) <= std::strlen(typed), "a converted argument grew", i);
  check(decode_cp932(converted, &back), "a converted argument holds no code page 932 character", i);
  check(back.size() == chars.size(), "a converted argument has another number of characters", i);
  for (size_t k = 0; k < chars.size(); ++k) {
    bool same = back[k] == chars[k] || cp932_from_unicode(back[k]) == cp932_from_unicode(chars[k]);
    check(same, "a character was converted to another one", i);
  }
}

void check_fault(const std::vector<char*>& argv, const command_line_fault& fault) {
  int argc = static_cast<int>(argv.size()) - 1;
  check(fault.argument >= 1 && fault.argument < argc, "the fault names no argument", fault.argument);
  std::vector<char32_t> chars;
  for (int i = 1; i <= fault.argument; ++i) {
    bool utf8 = decode_utf8(argv[i], &chars);
    size_t first = chars.size();
    for (size_t k = 0; utf8 && k < chars.size() && first == chars.size(); ++k)
      if (cp932_from_unicode(chars[k]) == 0) first = k;
    if (i < fault.argument) {
      check(!utf8 || first == chars.size(), "an earlier argument could not be converted either", i);
      continue;
    }
    check(utf8, "the argument named is not UTF-8", i);
    check(first < chars.size() && chars[first] == fault.character, "the character named is not the first one lacking", i);
  }
}

bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The port as the argument form defines it, worked out apart from app_port_value.
uint16_t port_of(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (is_space(*p)) ++p;
  bool minus = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  uint64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = (value * 10 + (*p - '0')) & 0xFFFFFFFFu;
  if (minus) value = (0x100000000u - value) & 0xFFFFFFFFu;
  return static_cast<uint16_t>(value);
}

void check_parse(int argc, char** converted) {
  app_args out;
  app_command command = app_parse_args(argc, converted, &out);
  int given = argc - 1;
  if (given == 1 && std::strcmp(converted[1], "--help") == 0) {
    check(command == APP_HELP, "--help alone is not help", 1);
    return;
  }
  if (given == 1 && std::strcmp(converted[1], "--version") == 0) {
    check(command == APP_VERSION, "--version alone is not the version", 1);
    return;
  }
  if (given == 1 && std::strcmp(converted[1], "--settings") == 0) {
    check(command == APP_SETTINGS, "--settings alone is not the settings", 1);
    return;
  }
  if (given < 1 || given > 3 || converted[1][0] == '-') {
    check(command == APP_USAGE, "a command line of no form is not the usage", 1);
    return;
  }
  check(command == APP_CHAT, "a command line of a form is no conversation", 1);
  check(out.server == converted[1], "the server is not the first argument", 1);
  check(out.port == (given == 3 ? port_of(converted[2]) : APP_DEFAULT_PORT), "the port is wrong", 2);
  if (given == 1) {
    check(std::strcmp(out.nickname, "\x93\xE4") == 0, "the default nickname is not the kanji", 1);
  } else {
    check(out.nickname == converted[given], "the nickname is not the last argument", given);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each argument in a block of its own size, so that a read past one is caught.
  std::vector<char*> argv{strdup("varnel")};
  size_t at = 0;
  while (at < size && static_cast<int>(argv.size()) <= MAX_ARGUMENTS) {
    const void* nul = std::memchr(data + at, 0, size - at);
    size_t n = nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - (data + at)) : size - at;
    char* arg = static_cast<char*>(std::malloc(n + 1));
    std::memcpy(arg, data + at, n);
    arg[n] = 0;
    argv.push_back(arg);
    at += n + 1;
  }
  argv.push_back(nullptr);
  int argc = static_cast<int>(argv.size()) - 1;

  char** converted = nullptr;
  command_line_fault fault;
  if (command_line_convert(argc, argv.data(), &converted, &fault) != 0) {
    check_fault(argv, fault);
  } else {
    check(converted[0] == argv[0] && converted[argc] == nullptr, "the vector's ends are wrong", 0);
    for (int i = 1; i < argc; ++i) check_converted(argv[i], converted[i], i);
    check_parse(argc, converted);
  }
  for (char* arg : argv) std::free(arg);
  return 0;
}
