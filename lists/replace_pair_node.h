// The tree that sorts a list's pairs by search text.
//
// Build it by constructing a root from the first pair and inserting every further pair into
// the root, then collect the nodes in ascending or descending order and delete the root.
// A search text that equals one already in the tree goes to that node's lower side, so in
// ascending order pairs with equal search texts come out in the reverse of their insertion
// order, and in descending order in their insertion order.
//
// The nodes below the root are rebalanced as they are inserted (their in-order sequence
// never changes), so a list that is already in order sorts in n log n time; walking and
// freeing the tree never recurse.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// Compares two search texts character by character (characters as SjisCodeAt reads them,
// a two-byte character valued lead byte * 256 + trail byte, the end of a text valued 0):
// negative, 0 or positive. Every two-byte character sorts after every one-byte character.
int ComparePairText(const char* a, const char* b);

class CReplacePairNode {
 public:
  CReplacePairNode(std::string_view search, std::string_view replace);
  // Frees the whole subtree.
  virtual ~CReplacePairNode();
  CReplacePairNode(const CReplacePairNode&) = delete;
  CReplacePairNode& operator=(const CReplacePairNode&) = delete;

  // Append the nodes of this subtree to nodes.
  virtual void CollectDescending(std::vector<CReplacePairNode*>& nodes);
  virtual void CollectAscending(std::vector<CReplacePairNode*>& nodes);
  // Creates a node for the pair at its place below this node and returns it. This node
  // stays the top of its subtree; the nodes below it may be relinked.
  virtual CReplacePairNode* Insert(std::string_view search, std::string_view replace);

  const std::string& Search() const { return m_strSearch; }
  const std::string& Replace() const { return m_strReplace; }

 private:
  static std::size_t CountOf(const CReplacePairNode* node) { return node ? node->m_nCount : 0; }
  static void Rebuild(CReplacePairNode*& top);
  static void FreeSubtree(CReplacePairNode* node);
  static void Collect(CReplacePairNode* top, bool ascending, std::vector<CReplacePairNode*>& nodes);

  CReplacePairNode* m_pLower = nullptr;  // search texts less than or equal to this one's
  CReplacePairNode* m_pUpper = nullptr;  // search texts greater than this one's
  std::string m_strSearch;
  std::string m_strReplace;
  std::size_t m_nCount = 1;  // nodes of this subtree, this one included
};

}  // namespace tarnel
