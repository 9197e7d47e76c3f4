// Prints the encoding guessed for each file named on the command line, one line each, for
// the corpus test that compares the guess with Python's codecs and nkf.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "text/encoding_guess.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::printf("unreadable\n");
      continue;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("%s\n", tarnel::EncodingName(tarnel::GuessEncoding(bytes)));
  }
  return 0;
}
