/*
 * Checks the order of search texts and the tree that sorts replace pairs by it. Rows are inserted
 * through the first node, the nodes are collected in both directions, and their replace texts are
 * compared with an independent stable sort that uses the same ComparePairText. That function is
 * therefore tested on its own against fixed signs. Generated lists cover several insertion orders,
 * and the longest ones run on a thread with a small stack to show that depth does not grow with
 * the list.
 */
#include "lists/replace_pair_node.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace tarnel {
namespace {

// Reduces a comparison result to -1, 0 or 1, so the tests rely on its sign and not on its size.
int Sign(int value) { return (value > 0) - (value < 0); }

TEST(ComparePairText, OrdersByCharacterValue) {
  struct Case {
    const char* name;
    std::string a, b;
    int sign;
  };
  // The signs fit reading a two-byte character as lead byte times 256 plus trail byte: FF is 255
  // and 81 40 is 33088, so a single byte sorts first, even a lone lead byte.
  const Case cases[] = {
      {"equal", "abc", "abc", 0},
      {"both empty", "", "", 0},
      {"first difference decides", "abd", "abc", 1},
      {"proper prefix is less", "ab", "abc", -1},
      {"empty is less", "", "a", -1},
      {"bytes compare unsigned", "\x7F", "\xA1", -1},
      {"half-width katakana before two-byte", "\xDF", "\x81\x40", -1},
      {"one-byte 0xFF before two-byte", "\xFF", "\x81\x40", -1},
      {"two-byte after every one-byte", "\x82\xA0", "\xDFzzz", 1},
      {"lead byte weighs first", "\x81\x9F", "\x82\x40", -1},
      {"trail byte next", "\x82\xA0", "\x82\xA2", -1},
      {"second byte 5C is part of the character", "\x95\x5C", "\x95\x5C" "a", -1},
      {"lone lead byte is one character", "\x82", "\x81\x40", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Sign(ComparePairText(c.a.c_str(), c.b.c_str())), c.sign);
    EXPECT_EQ(Sign(ComparePairText(c.b.c_str(), c.a.c_str())), -c.sign);
  }
}

struct Row {
  std::string search;
  std::string replace;
};

struct Sorted {
  std::vector<std::string> ascending;
  std::vector<std::string> descending;
};

// Builds the tree as the editor does and gives the replace texts in both collected orders.
Sorted SortReplaceTexts(const std::vector<Row>& rows) {
  Sorted sorted;
  if (rows.empty()) return sorted;
  // The first row becomes the root, which is why an empty list returns earlier. The root stays the
  // entry point for each later insert and for both collections.
  auto root = std::make_unique<CReplacePairNode>(rows[0].search, rows[0].replace);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    CReplacePairNode* node = root->Insert(rows[i].search, rows[i].replace);
    EXPECT_EQ(node->Replace(), rows[i].replace);
  }
  std::vector<CReplacePairNode*> nodes;
  root->CollectAscending(nodes);
  for (const auto* node : nodes) sorted.ascending.push_back(node->Replace());
  // Collecting appends, so without this the descending list would begin with the ascending nodes.
  nodes.clear();
  root->CollectDescending(nodes);
  for (const auto* node : nodes) sorted.descending.push_back(node->Replace());
  return sorted;
}

// The orders stated for the tree: ascending, equal search texts latest first; descending,
// equal search texts in list order.
std::vector<std::string> ReferenceOrder(const std::vector<Row>& rows, bool ascending) {
  std::vector<std::size_t> index(rows.size());
  std::iota(index.begin(), index.end(), 0);
  // Sorting indexes lets equal search texts be ordered by list position. Ascending puts the higher
  // index first; descending calls them equal and the stable sort keeps list order. For search
  // texts b, a, b this gives 1, 2, 0 and 0, 2, 1.
  std::stable_sort(index.begin(), index.end(), [&](std::size_t x, std::size_t y) {
    const int order = ComparePairText(rows[x].search.c_str(), rows[y].search.c_str());
    return ascending ? (order < 0 || (order == 0 && x > y)) : order > 0;
  });
  std::vector<std::string> out;
  for (std::size_t i : index) out.push_back(rows[i].replace);
  return out;
}

TEST(CReplacePairNode, EqualSearchTextsReverseAscendingAndKeepDescending) {
  const std::vector<Row> rows = {{"b", "first"}, {"a", "second"}, {"b", "third"}};
  const Sorted sorted = SortReplaceTexts(rows);
  EXPECT_EQ(sorted.ascending, (std::vector<std::string>{"second", "third", "first"}));
  EXPECT_EQ(sorted.descending, (std::vector<std::string>{"first", "third", "second"}));
}

TEST(CReplacePairNode, SingleNode) {
  const std::vector<Row> rows = {{"x", "only"}};
  const Sorted sorted = SortReplaceTexts(rows);
  EXPECT_EQ(sorted.ascending, std::vector<std::string>{"only"});
  EXPECT_EQ(sorted.descending, std::vector<std::string>{"only"});
}

TEST(CReplacePairNode, CollectAppendsToTheVector) {
  CReplacePairNode root("b", "1");
  root.Insert("a", "2");
  std::vector<CReplacePairNode*> nodes{nullptr};
  root.CollectAscending(nodes);
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0], nullptr);
  EXPECT_EQ(nodes[1]->Replace(), "2");
  EXPECT_EQ(nodes[2], &root);
}

// Lists of many pairs in the shapes that unbalance a plain tree, and random ones with many
// equal search texts.
std::vector<Row> MakeRows(const std::string& shape, std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<Row> rows;
  for (std::size_t i = 0; i < count; ++i) {
    char key[32];
    std::size_t value = i;
    if (shape == "descending") value = count - i;
    if (shape == "equal") value = 0;
    // For 2000 rows this leaves 501 possible values, so about four rows share each one.
    if (shape == "random") value = random() % (count / 4 + 1);
    // Even rows fall from the top while odd rows rise from the bottom. For a count of 7 the values
    // are 14, 1, 12, 3, 10, 5, 8.
    if (shape == "zigzag") value = (i % 2) ? i : count * 2 - i;
    // Zero padding to a fixed width makes the text order of the keys equal to the order of their
    // numbers.
    std::snprintf(key, sizeof key, "k%08zu", value);
    std::string search = key;
    if (shape == "random" && random() % 3 == 0) search = "\x82\xA0" + search;  // two-byte first
    // The replace text is the row's index, so rows with equal search texts can still be told apart
    // in the result.
    rows.push_back({search, std::to_string(i)});
  }
  return rows;
}

TEST(CReplacePairNode, OrdersMatchTheReferenceForEveryShape) {
  for (const char* shape : {"ascending", "descending", "equal", "random", "zigzag"}) {
    for (std::size_t count : {2u, 3u, 7u, 64u, 2000u}) {
      SCOPED_TRACE(std::string(shape) + " " + std::to_string(count));
      const auto rows = MakeRows(shape, count, static_cast<unsigned>(count));
      const Sorted sorted = SortReplaceTexts(rows);
      EXPECT_EQ(sorted.ascending, ReferenceOrder(rows, true));
      EXPECT_EQ(sorted.descending, ReferenceOrder(rows, false));
    }
  }
}

// Runs work on a thread whose stack is far smaller than a recursion as deep as a
// 100,000-pair list would need.
void RunOnSmallStack(const std::function<void()>& work) {
  pthread_attr_t attributes;
  // A failed assertion leaves only this function. The caller goes on with its result unfilled, and
  // its own comparisons then fail too.
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 512 * 1024), 0);
  pthread_t thread;
  auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)), 0);
  // The thread uses work through a pointer to the caller's object, so this function must not
  // return before the thread has ended.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

TEST(CReplacePairNode, ListOfOneHundredThousandPairsInOrder) {
  for (const char* shape : {"ascending", "descending", "equal"}) {
    SCOPED_TRACE(shape);
    const auto rows = MakeRows(shape, 100000, 1);
    Sorted sorted;
    // Building, both collections and the destruction of the tree all happen inside this call, so
    // each of them must do without deep recursion. At 100,000 levels, 512 KiB would leave about
    // five bytes per call. The reference order is worked out on the normal stack.
    RunOnSmallStack([&] { sorted = SortReplaceTexts(rows); });
    EXPECT_EQ(sorted.ascending, ReferenceOrder(rows, true));
    EXPECT_EQ(sorted.descending, ReferenceOrder(rows, false));
  }
}

}  // namespace
}  // namespace tarnel
