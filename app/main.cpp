#include <string>
#include <vector>

#include "platform.h"
#include "run.h"

#ifdef _WIN32
// The wide entry point: the narrow one would lose names outside the ANSI code page.
int wmain(int argc, wchar_t** argv) {
  const std::vector<std::string> arguments = listing2od::platform::utf8Arguments(argc, argv);
  std::vector<const char*> words;
  for (const std::string& argument : arguments) words.push_back(argument.c_str());
  words.push_back(nullptr);
  return listing2od::run(argc, words.data());
}
#else
int main(int argc, char** argv) { return listing2od::run(argc, argv); }
#endif
