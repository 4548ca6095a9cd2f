// Tables in the simple tree builder: the insertion modes of a table and its
// parts, which the nearest table part on the stack gives, implied sections,
// rows and column groups, cells and rows closing the open ones, end tags in
// table scope, and the marker each cell and caption puts in the list of
// active formatting elements. Text or elements a table would move before
// itself end the attempt.
#include "lib/html/simple_tree_builder.h"

namespace html {
namespace simple_build {

SimpleTreeBuilder::TableMode SimpleTreeBuilder::TableModeAt(size_t at) const {
  switch (open_[at].id) {
    case GUMBO_TAG_TABLE: return TableMode::kTable;
    case GUMBO_TAG_TR: return TableMode::kRow;
    case GUMBO_TAG_COLGROUP: return TableMode::kColumns;
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH: return TableMode::kCell;
    case GUMBO_TAG_CAPTION: return TableMode::kCaption;
    default: return TableMode::kSection;
  }
}

bool SimpleTreeBuilder::IsSection(uint16_t id) {
  return id == GUMBO_TAG_TBODY || id == GUMBO_TAG_THEAD || id == GUMBO_TAG_TFOOT;
}

bool SimpleTreeBuilder::OpensTablePart(uint16_t id) {
  return id == GUMBO_TAG_CAPTION || id == GUMBO_TAG_COL || id == GUMBO_TAG_COLGROUP || IsSection(id) ||
         id == GUMBO_TAG_TR || id == GUMBO_TAG_TD || id == GUMBO_TAG_TH;
}

SimpleTreeBuilder::Took SimpleTreeBuilder::InTables(Token* t) {
  if (t->type == TokenType::kStartTag || t->type == TokenType::kEndTag) skip_lf_ = false;
  for (;;) {
    // A table start tag may have closed the last table.
    if (marks_.table_parts.empty()) return Took::kBody;
    const size_t at = static_cast<size_t>(Nearest(marks_.table_parts));
    const TableMode mode = TableModeAt(at);
    Took took;
    if (mode == TableMode::kCell || mode == TableMode::kCaption) {
      took = InCellOrCaption(t, at, mode == TableMode::kCell);
      if (took != Took::kAgain) return took;
      continue;
    }
    // The rules gather the text in a table and insert it at the next
    // token of another kind: a text node there ends at any tag, even one
    // ignored.
    if (t->type != TokenType::kText) EndText(t->span.begin);
    if (t->type == TokenType::kText) {
      // Text other than white space goes before the table.
      if (!SpaceText(*t)) return Took::kGiveUp;
      InsertText(Current(), t, 0);
      return Took::kDone;
    } else if (t->type == TokenType::kComment) {
      InsertComment(Current(), t);
      return Took::kDone;
    } else if (t->type == TokenType::kStartTag) {
      took = TableStartTag(t, mode);
    } else if (t->type == TokenType::kEndTag) {
      took = TableEndTag(*t, mode);
    } else {
      return Took::kGiveUp;
    }
    if (took != Took::kAgain) return took;
  }
}

SimpleTreeBuilder::Took SimpleTreeBuilder::InCellOrCaption(Token* t, size_t at, bool cell) {
  if (t->type == TokenType::kStartTag) {
    if (!OpensTablePart(IdOf(*t))) return Took::kBody;
    return CloseCellOrCaption(at, *t) ? Took::kAgain : Took::kGiveUp;
  }
  if (t->type != TokenType::kEndTag) return Took::kBody;
  const uint16_t id = IdOf(*t);
  const uint16_t own = open_[at].id;
  switch (id) {
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
      if (!cell) return Took::kDone;
      // The other kind of cell is not in table scope.
      if (id != own) return Took::kDone;
      return CloseCellOrCaption(at, *t) ? Took::kDone : Took::kGiveUp;
    case GUMBO_TAG_CAPTION:
      if (cell) return Took::kDone;
      return CloseCellOrCaption(at, *t) ? Took::kDone : Took::kGiveUp;
    case GUMBO_TAG_TABLE:
      return CloseCellOrCaption(at, *t) ? Took::kAgain : Took::kGiveUp;
    case GUMBO_TAG_TR:
      // A cell's row stands right below it.
      if (!cell) return Took::kDone;
      return CloseCellOrCaption(at, *t) ? Took::kAgain : Took::kGiveUp;
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TFOOT:
      // In table scope only as the section right below the cell's row.
      if (!cell || open_[at - 2].id != id) return Took::kDone;
      return CloseCellOrCaption(at, *t) ? Took::kAgain : Took::kGiveUp;
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_COLGROUP:
      return Took::kDone;
    default:
      return Took::kBody;
  }
}

bool SimpleTreeBuilder::CloseCellOrCaption(size_t at, const Token& t) {
  if (!CloseDownTo(at, t)) return false;
  active_.ClearToLastMarker();
  return true;
}

SimpleTreeBuilder::Took SimpleTreeBuilder::CloseCurrentPart(const Token& t) {
  EndText(t.span.begin);
  PopImplied(&t);
  return Took::kAgain;
}

void SimpleTreeBuilder::InsertImplied(const Token& t, std::string_view name, uint16_t id) {
  EndText(t.span.begin);
  Node* el = nullptr;
  if (!skim_) {
    el = doc_->NewNode(NodeType::kElement);
    el->str_ = name;
    Append(Current(), el);
  }
  Begin(el, true);
  Push(el, kSpecial | kTablePart, name, id);
}

SimpleTreeBuilder::Took SimpleTreeBuilder::TableStartTag(Token* t, TableMode mode) {
  const TagInfo info = PlainName(t->name) ? InfoOf(t->name) : TagInfo{};
  const uint16_t id = info.id;
  if (mode == TableMode::kColumns) {
    if (id == GUMBO_TAG_COL) return InsertElement(t, info.kind, id) ? Took::kDone : Took::kGiveUp;
    if (id == GUMBO_TAG_TEMPLATE) return Took::kGiveUp;
    return CloseCurrentPart(*t);
  }
  if (mode == TableMode::kRow) {
    if (id == GUMBO_TAG_TD || id == GUMBO_TAG_TH) {
      if (!InsertElement(t, info.kind, id)) return Took::kGiveUp;
      active_.AddMarker();
      return Took::kDone;
    }
    if (OpensTablePart(id)) return CloseCurrentPart(*t);
  } else if (mode == TableMode::kSection) {
    if (id == GUMBO_TAG_TR) return InsertElement(t, info.kind, id) ? Took::kDone : Took::kGiveUp;
    if (id == GUMBO_TAG_TD || id == GUMBO_TAG_TH) {
      InsertImplied(*t, "tr", GUMBO_TAG_TR);
      return Took::kAgain;
    }
    if (OpensTablePart(id)) return CloseCurrentPart(*t);
  }
  // The rules of the table itself (a section or row reads the rest so).
  switch (id) {
    case GUMBO_TAG_CAPTION:
      if (!InsertElement(t, info.kind, id)) return Took::kGiveUp;
      active_.AddMarker();
      return Took::kDone;
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TFOOT:
      return InsertElement(t, info.kind, id) ? Took::kDone : Took::kGiveUp;
    case GUMBO_TAG_COL:
      InsertImplied(*t, "colgroup", GUMBO_TAG_COLGROUP);
      return Took::kAgain;
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
      InsertImplied(*t, "tbody", GUMBO_TAG_TBODY);
      return Took::kAgain;
    case GUMBO_TAG_TABLE: {
      // Closes the table (with its section and row) and is read again.
      const size_t table = static_cast<size_t>(Nearest(marks_.by_id[GUMBO_TAG_TABLE]));
      EndText(t->span.begin);
      while (open_.size() > table) PopImplied(t);
      return Took::kAgain;
    }
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
      return StartRawOrVoid(t, info.kind) ? Took::kDone : Took::kGiveUp;
    default:
      // Any other element goes before the table.
      return Took::kGiveUp;
  }
}

SimpleTreeBuilder::Took SimpleTreeBuilder::TableEndTag(const Token& t, TableMode mode) {
  const TagInfo info = PlainName(t.name) ? InfoOf(t.name) : TagInfo{};
  const uint16_t id = info.id;
  const uint16_t current = open_.back().id;
  switch (mode) {
    case TableMode::kColumns:
      if (id == GUMBO_TAG_COLGROUP) {
        Pop(t);
        return Took::kDone;
      }
      if (id == GUMBO_TAG_COL) return Took::kDone;
      if (id == GUMBO_TAG_TEMPLATE) return Took::kGiveUp;
      return CloseCurrentPart(t);
    case TableMode::kRow:
      if (id == GUMBO_TAG_TR) {
        Pop(t);
        return Took::kDone;
      }
      if (id == GUMBO_TAG_TABLE) return CloseCurrentPart(t);
      // The row's section stands right below it.
      if (IsSection(id)) return open_[open_.size() - 2].id == id ? CloseCurrentPart(t) : Took::kDone;
      break;
    case TableMode::kSection:
      if (IsSection(id)) {
        if (id == current) Pop(t);
        return Took::kDone;
      }
      if (id == GUMBO_TAG_TABLE) return CloseCurrentPart(t);
      break;
    default:
      if (id == GUMBO_TAG_TABLE) {
        Pop(t);
        return Took::kDone;
      }
      break;
  }
  if (id == GUMBO_TAG_BODY || id == GUMBO_TAG_HTML) return Took::kDone;
  // The other parts of tables, body and html are ignored; so is any end
  // tag whose element the table hides (scopes end at it, and the walk of
  // the body's rules stops at it), but those that make an element (p, br),
  // close a form or close formatting elements across the table.
  if (info.kind & (kGiveUp | kFormatting)) return Took::kGiveUp;
  if (id == GUMBO_TAG_P || id == GUMBO_TAG_BR || id == GUMBO_TAG_FORM) return Took::kGiveUp;
  return Took::kDone;
}

}  // namespace simple_build
}  // namespace html
