// List files over arbitrary bytes, read in both line modes: every line yields at most two
// fields, and saving what was read and reading it again gives the same pairs, except for
// the texts that the line format cannot hold (a text ending with "\", and a lone lead byte
// before a parenthesis, whose escape would complete it as a two-byte character).
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "lists/list_file.h"
#include "lists/replace_pair_node.h"
#include "text/sjis.h"

namespace {

bool FormatHolds(const std::string& text) {
  const char* p = text.c_str();
  tarnel::CharCode last = 0;
  for (tarnel::CharCode c = tarnel::SjisCodeAt(p); c != 0; c = tarnel::SjisCodeAt(p)) {
    if (c < 0x100 && tarnel::IsSjisLead(c) && (p[1] == '(' || p[1] == ')')) return false;
    last = c;
    p += tarnel::SjisCodeLength(c);
  }
  return last != '\\';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnel;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (auto ends : {ListLineEnds::Binary, ListLineEnds::Text}) {
    const auto lines = SplitListLines(bytes, ends);
    for (const ListLine& line : lines) {
      FUZZ_CHECK(line.fields >= 0 && line.fields <= 2);
      FUZZ_CHECK(line.fields >= 1 || line.search.empty());
      FUZZ_CHECK(line.fields == 2 || line.replace.empty());
      FUZZ_CHECK(line.search.find('\n') == std::string::npos);
    }
    auto pairs = ListPairs(lines);
    std::erase_if(pairs, [](const ReplacePair& pair) {
      return !FormatHolds(pair.search) || !FormatHolds(pair.replace);
    });
    FUZZ_CHECK(ListPairs(SplitListLines(FormatListFile(pairs), ends)) == pairs);

    if (!pairs.empty()) {
      CReplacePairNode root(pairs[0].search, pairs[0].replace);
      for (std::size_t i = 1; i < pairs.size(); ++i) root.Insert(pairs[i].search, pairs[i].replace);
      std::vector<CReplacePairNode*> nodes;
      root.CollectAscending(nodes);
      FUZZ_CHECK(nodes.size() == pairs.size());
      for (std::size_t i = 1; i < nodes.size(); ++i)
        FUZZ_CHECK(ComparePairText(nodes[i - 1]->Search().c_str(), nodes[i]->Search().c_str()) <= 0);
    }
  }
  return 0;
}
