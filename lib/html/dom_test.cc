#include "lib/html/dom.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "lib/html/parse.h"

namespace html {
namespace {

// Every node of the subtree of root, template contents included.
void Collect(const Node* root, std::vector<const Node*>* out) {
  out->push_back(root);
  if (root->template_content() != nullptr) Collect(root->template_content(), out);
  for (const Node* c = root->first_child(); c != nullptr; c = c->next_sibling()) Collect(c, out);
}

// Node ids are the document's own: distinct, below nodes_made(), and given
// in the order the nodes were made, by the parser (in every tree shape it
// builds: plain markup, markup the tree builder repairs, template contents,
// more than one chunk of nodes) and by code afterwards.
TEST(DomTest, NodeIdsAreDistinctAndBelowTheNodesMade) {
  std::string many;
  for (int i = 0; i < 700; i++) many += "<li><b>" + std::to_string(i) + "</b>";
  const std::string pages[] = {
      "<!DOCTYPE html><p>plain <b>text</b></p>",
      "<table><tr><td>a<b>fostered</table><p><b><i>x</b>y</i>",
      "<template><ul><li>in a template</li></ul></template><!-- c -->",
      "<ul>" + many + "</ul>",
  };
  for (const std::string& page : pages) {
    SCOPED_TRACE(page.substr(0, 40));
    auto doc = Parse(page);
    ASSERT_TRUE(doc.has_value());
    Document& d = **doc;
    std::vector<const Node*> nodes;
    Collect(d.root(), &nodes);
    std::set<uint32_t> ids;
    for (const Node* n : nodes) {
      EXPECT_LT(n->id(), d.nodes_made());
      EXPECT_TRUE(ids.insert(n->id()).second) << "id " << n->id() << " twice";
    }
    EXPECT_EQ(d.root()->id(), 0u);
    const size_t made = d.nodes_made();
    Node* a = d.CreateElement("a");
    Node* t = d.CreateText("t");
    EXPECT_EQ(a->id(), made);
    EXPECT_EQ(t->id(), made + 1);
    EXPECT_EQ(d.nodes_made(), made + 2);
    Node* copy = d.body() != nullptr ? d.body()->Clone(true) : d.root()->first_child()->Clone(true);
    std::vector<const Node*> copied;
    Collect(copy, &copied);
    for (const Node* n : copied) {
      EXPECT_GE(n->id(), made + 2);
      EXPECT_LT(n->id(), d.nodes_made());
      EXPECT_TRUE(ids.insert(n->id()).second);
    }
  }
}

}  // namespace
}  // namespace html
