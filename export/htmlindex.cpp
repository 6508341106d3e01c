// htmlindex.cpp - the folder index: totals and one row per page.
#include "export/htmlindex.h"

#include "export/html.h"

namespace zpb {

namespace {

// Writes a folder's index as one static HTML document, straight to the FILE. The entries are
// walked twice: first to count failures and pages with warnings, because the totals stand above
// the table, then to write the rows in the order given. Names, failure lines and warnings are
// escaped for HTML on the way out, while link targets are percent-encoded instead.
std::string nameText(const std::string& name) { return htmlName(name); }

// A relative link with every byte outside the unreserved set and '/' percent-encoded.
std::string linkText(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that a byte above 0x7F gives a c >> 4 between 0 and 15 as index into kHex: 0xE9
  // becomes %E9. A '%' in a file name is encoded as well, as %25, so that decoding the link gives
  // back the same bytes.
  for (unsigned char c : path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~' || c == '/') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace

void writeHtmlIndex(FILE* out, const std::string& title, const std::vector<IndexEntry>& entries) {
  std::size_t failed = 0, warned = 0;
  for (const IndexEntry& e : entries) {
    // The bool adds 0 or 1. A failed page that has warnings counts in both totals, though its row
    // shows only the failure.
    failed += !e.ok;
    warned += !e.warnings.empty();
  }
  const std::string t = nameText(title);
  // The text is a printf format, so a literal percent sign added to the style has to be doubled.
  std::fprintf(out,
               "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
               "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
               "style-src 'unsafe-inline'\">\n<title>%s</title>\n<style>\n"
               "body{font:14px/1.4 'DejaVu Sans',Arial,sans-serif;margin:16px}\n"
               "table{border-collapse:collapse}td,th{border-bottom:1px solid #ddd;padding:3px 8px;"
               "text-align:left;vertical-align:top}td.n{text-align:right}\n"
               "tr.failed td{color:#c01c28}ul{margin:0;padding-left:1.2em;color:#8a3c00}\n"
               "</style>\n</head>\n<body>\n<h1>%s</h1>\n"
               "<p id=\"totals\">%zu pages, %zu failed, %zu with warnings</p>\n"
               "<table>\n<tr><th>page</th><th>instances</th><th>wires</th><th>nets</th>"
               "<th>notes</th><th>dots</th><th>warnings</th></tr>\n",
               t.c_str(), t.c_str(), entries.size(), failed, warned);
  for (const IndexEntry& e : entries) {
    // The name cell and the colspan of 6 together fill the seven columns of the header row.
    if (!e.ok) {
      std::fprintf(out, "<tr class=\"failed\"><td>%s</td><td colspan=\"6\">%s</td></tr>\n",
                   nameText(e.source).c_str(), nameText(e.failure).c_str());
      continue;
    }
    std::fprintf(out,
                 "<tr class=\"page\"><td><a href=\"%s\">%s</a></td><td class=\"n\">%zu</td>"
                 "<td class=\"n\">%zu</td><td class=\"n\">%zu</td><td class=\"n\">%zu</td>"
                 "<td class=\"n\">%zu</td><td>",
                 linkText(e.link).c_str(), nameText(e.source).c_str(), e.instances, e.wires, e.nets,
                 e.notes, e.dots);
    if (!e.warnings.empty()) {
      std::fputs("<ul>", out);
      for (const std::string& w : e.warnings) std::fprintf(out, "<li>%s</li>", htmlText(w).c_str());
      std::fputs("</ul>", out);
    }
    std::fputs("</td></tr>\n", out);
  }
  std::fputs("</table>\n</body>\n</html>\n", out);
}

}  // namespace zpb
