// SPDX-License-Identifier: MIT
// Table: a Markdown table with columns padded to their widest cell.
#ifndef TAVONET_BENCH_TABLE_H
#define TAVONET_BENCH_TABLE_H

#include <string>
#include <vector>

namespace tavonet::bench {

class Table {
 public:
  explicit Table(std::vector<std::string> header) : header_(std::move(header)) {}
  // Appends a row; missing cells are empty, extra cells are dropped.
  void AddRow(std::vector<std::string> cells);
  // The table as Markdown, one line per row, ending in a newline.
  std::string Render() const;

 private:
  std::vector<std::string> header_;
  std::vector<std::vector<std::string>> rows_;
};

// Formats value with the given number of decimals.
std::string Fixed(double value, int decimals);

}  // namespace tavonet::bench

#endif  // TAVONET_BENCH_TABLE_H
