#include "lists/replace_pair_node.h"

#include "text/sjis.h"

namespace tarnel {
namespace {

// A subtree below the top is rebuilt when one side holds more than 7/10 of it, which keeps
// its height within about twice the least possible.
constexpr std::size_t kBalanceNumerator = 7;
constexpr std::size_t kBalanceDenominator = 10;

}  // namespace

int ComparePairText(const char* a, const char* b) {
  if (a == nullptr) a = "";
  if (b == nullptr) b = "";
  for (;;) {
    // Equal bytes that cannot lead a two-byte character are equal one-byte characters.
    if (*a == *b && *a != 0 && !IsSjisLead(static_cast<unsigned char>(*a))) {
      ++a;
      ++b;
      continue;
    }
    const CharCode ca = SjisCodeAt(a);
    const CharCode cb = SjisCodeAt(b);
    // Lead byte first: a two-byte character's value is lead * 256 + trail.
    const unsigned va = SwapCode(ca);
    const unsigned vb = SwapCode(cb);
    if (va != vb) return va < vb ? -1 : 1;
    if (ca == 0) return 0;
    a += SjisCodeLength(ca);
    b += SjisCodeLength(cb);
  }
}

CReplacePairNode::CReplacePairNode(std::string_view search, std::string_view replace)
    : m_strSearch(search), m_strReplace(replace) {}

// A node is freed once it has no lower child; a lower child is first rotated up. So every
// freed node has no children left, and nothing recurses.
void CReplacePairNode::FreeSubtree(CReplacePairNode* node) {
  while (node != nullptr) {
    if (CReplacePairNode* lower = node->m_pLower) {
      node->m_pLower = lower->m_pUpper;
      lower->m_pUpper = node;
      node = lower;
    } else {
      CReplacePairNode* next = node->m_pUpper;
      node->m_pUpper = nullptr;
      delete node;
      node = next;
    }
  }
}

// In-order walk with an explicit stack.
void CReplacePairNode::Collect(CReplacePairNode* top, bool ascending,
                               std::vector<CReplacePairNode*>& nodes) {
  auto first = [ascending](CReplacePairNode* n) { return ascending ? n->m_pLower : n->m_pUpper; };
  auto second = [ascending](CReplacePairNode* n) { return ascending ? n->m_pUpper : n->m_pLower; };
  std::vector<CReplacePairNode*> stack;
  CReplacePairNode* node = top;
  while (node != nullptr || !stack.empty()) {
    while (node != nullptr) {
      stack.push_back(node);
      node = first(node);
    }
    node = stack.back();
    stack.pop_back();
    nodes.push_back(node);
    node = second(node);
  }
}

CReplacePairNode::~CReplacePairNode() {
  FreeSubtree(m_pLower);
  FreeSubtree(m_pUpper);
}

void CReplacePairNode::CollectDescending(std::vector<CReplacePairNode*>& nodes) {
  Collect(this, false, nodes);
}

void CReplacePairNode::CollectAscending(std::vector<CReplacePairNode*>& nodes) {
  Collect(this, true, nodes);
}

CReplacePairNode* CReplacePairNode::Insert(std::string_view search, std::string_view replace) {
  auto* added = new CReplacePairNode(search, replace);
  const char* key = added->m_strSearch.c_str();

  // The highest node on the way down (below this one) that the new node unbalances.
  CReplacePairNode** unbalanced = nullptr;
  CReplacePairNode** linkToNode = nullptr;  // null for this node, which never moves
  CReplacePairNode* node = this;
  for (;;) {
    ++node->m_nCount;
    CReplacePairNode** next =
        ComparePairText(key, node->m_strSearch.c_str()) > 0 ? &node->m_pUpper : &node->m_pLower;
    const std::size_t heavier = CountOf(*next) + 1;
    if (linkToNode != nullptr && unbalanced == nullptr &&
        heavier * kBalanceDenominator > node->m_nCount * kBalanceNumerator)
      unbalanced = linkToNode;
    if (*next == nullptr) {
      *next = added;
      break;
    }
    linkToNode = next;
    node = *next;
  }
  // Relinking keeps the in-order sequence, so the orders the tree yields do not change.
  if (unbalanced != nullptr) Rebuild(*unbalanced);
  return added;
}

void CReplacePairNode::Rebuild(CReplacePairNode*& top) {
  std::vector<CReplacePairNode*> nodes;
  nodes.reserve(top->m_nCount);
  Collect(top, true, nodes);

  struct Range {
    std::size_t begin, end;
    CReplacePairNode** link;
  };
  std::vector<Range> pending{{0, nodes.size(), &top}};
  while (!pending.empty()) {
    const Range range = pending.back();
    pending.pop_back();
    if (range.begin == range.end) {
      *range.link = nullptr;
      continue;
    }
    const std::size_t middle = range.begin + (range.end - range.begin) / 2;
    CReplacePairNode* node = nodes[middle];
    node->m_nCount = range.end - range.begin;
    *range.link = node;
    pending.push_back({range.begin, middle, &node->m_pLower});
    pending.push_back({middle + 1, range.end, &node->m_pUpper});
  }
}

}  // namespace tarnel
