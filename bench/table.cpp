// SPDX-License-Identifier: MIT
// Table: a Markdown table with columns padded to their widest cell.
#include "table.h"

#include <algorithm>
#include <cstdio>

namespace tavonet::bench {

void Table::AddRow(std::vector<std::string> cells) {
  // Render indexes each row by header column, so every stored row must have exactly as many cells
  // as the header.
  cells.resize(header_.size());
  rows_.push_back(std::move(cells));
}

std::string Table::Render() const {
  std::vector<size_t> width(header_.size(), 3);
  for (size_t c = 0; c < header_.size(); ++c) {
    width[c] = std::max(width[c], header_[c].size());
    for (const auto& row : rows_) width[c] = std::max(width[c], row[c].size());
  }
  // Padding can't wrap below zero, since width[c] is at least the size of each cell in column c.
  auto line = [&](const std::vector<std::string>& cells) {
    std::string out = "|";
    for (size_t c = 0; c < cells.size(); ++c)
      out += " " + cells[c] + std::string(width[c] - cells[c].size(), ' ') + " |";
    return out + "\n";
  };
  std::string out = line(header_);
  out += "|";
  // The extra 2 covers the blanks around a cell: width 5 gives 7 dashes.
  for (size_t c = 0; c < header_.size(); ++c) out += std::string(width[c] + 2, '-') + "|";
  out += "\n";
  for (const auto& row : rows_) out += line(row);
  return out;
}

std::string Fixed(double value, int decimals) {
  char text[64];
  // Text beyond 63 characters is cut to fit the buffer with its NUL.
  snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace tavonet::bench
