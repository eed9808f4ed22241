#include "damaged_database.hpp"

#include <fmt/format.h>

namespace telvo {

std::string damaged_database_text(const std::filesystem::path& db_path, bool english) {
  // The path is a left-to-right run inside the Persian sentence: isolated, it
  // keeps its own order.
  return english ? fmt::format("The planner database {} is damaged and cannot be read. Telvo writes nothing to it; "
                               "close Telvo and put back a copy of the file from a backup.",
                               db_path.string())
                 : fmt::format("پایگاه داده برنامه\u200cریز \u2066{}\u2069 آسیب دیده است و خوانده نمی\u200cشود. "
                               "تلوو چیزی در آن نمی\u200cنویسد؛ تلوو را ببندید و نسخه\u200cای از این پرونده را از "
                               "پشتیبان برگردانید.",
                               db_path.string());
}

}  // namespace telvo
