/*
 * Moves daily time blocks between the model type and the daily_blocks table. Reads go through one
 * column list and one row reader, shared by the full listing and the rowid-paged one. Writes hand
 * a request to the store's general upsert and soft-delete routines, and pass on their errors but
 * not the decision they return. Weekdays live in a single text column as a JSON array, so one
 * helper writes that text and a strict parser reads it back.
 */
#include <telvo/store/daily_blocks.hpp>

#include <cstdint>
#include <string>

#include <telvo/store/write.hpp>

#include "repo_rows.hpp"

namespace telvo::store {
namespace {

// Built once, on the first call, then reused. The column order is a contract with
// upsert_daily_block, which fills its values by position: a column added or moved here must be
// added or moved there too.
const UpsertTable& daily_blocks_table() {
  static const UpsertTable table =
      make_upsert_table("daily_blocks", {"title", "kind", "is_fixed", "weekdays_json", "start_minute", "end_minute",
                                         "goal_id", "color_token", "is_enabled", "sort_order"});
  return table;
}

// "[6,7,1]": list order kept, nothing sorted, deduplicated or range-checked.
std::string weekdays_to_text(const std::vector<std::uint8_t>& weekdays) {
  // An empty list becomes "[]", which weekdays_from_text reads back as an empty list.
  std::string out = "[";
  for (std::size_t i = 0; i < weekdays.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(static_cast<unsigned>(weekdays[i]));
  }
  out += ']';
  return out;
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Strict JSON array of integers 0..255 (JSON number syntax: no leading zeros,
// no fraction or exponent). Anything else gives an empty list: a damaged text
// must not hide the block or fail the reload.
std::vector<std::uint8_t> weekdays_from_text(std::string_view text) {
  std::vector<std::uint8_t> days;
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto skip_space = [&] {
    while (i < n && is_json_space(text[i])) ++i;
  };
  skip_space();
  if (i >= n || text[i] != '[') return {};
  ++i;
  skip_space();
  if (i < n && text[i] == ']') {
    ++i;
  } else {
    for (;;) {
      skip_space();
      bool negative = false;
      if (i < n && text[i] == '-') {
        negative = true;
        ++i;
      }
      // Also catches a missing element: in "[1,]" the comma sends the loop round again, and the
      // ']' found here is no digit, so the 1 already read is dropped too.
      if (i >= n || !is_digit(text[i])) return {};
      unsigned value = 0;
      if (text[i] == '0') {
        ++i;
        // "0" is a whole number by itself, so "07" ends here.
        if (i < n && is_digit(text[i])) return {};
      } else {
        while (i < n && is_digit(text[i])) {
          value = value * 10 + static_cast<unsigned>(text[i] - '0');
          // Tested after every digit, so value is at most 255 before the next multiplication and
          // cannot overflow however long the digit run is: "2560" stops at 256 on its last digit
          // but one...
          if (value > 255) return {};
          ++i;
        }
      }
      if (i < n && (text[i] == '.' || text[i] == 'e' || text[i] == 'E')) return {};
      if (negative) return {};  // every negative element, "-0" included
      days.push_back(static_cast<std::uint8_t>(value));
      skip_space();
      if (i < n && text[i] == ',') {
        ++i;
        continue;
      }
      if (i < n && text[i] == ']') {
        ++i;
        break;
      }
      return {};
    }
  }
  skip_space();
  // Text after the closing bracket voids the whole list: "[1] x" gives no days, not the 1.
  if (i != n) return {};
  return days;
}

// What read_block reads, in its order.
constexpr std::string_view kBlockColumns =
    "id, title, kind, is_fixed, weekdays_json, start_minute, end_minute, goal_id, color_token, is_enabled, "
    "sort_order, created_at, updated_at, version";

// The indexes are positions in kBlockColumns, so both must change together. The typed getters
// reject a value of another storage class, a NULL included; only goal_id may be NULL.
Result<models::DailyTimeBlock> read_block(const Statement& s) {
  models::DailyTimeBlock b;
  std::string kind, weekdays;
  TELVO_READ_COLUMN(b.id, s.text(0));
  TELVO_READ_COLUMN(b.title, s.text(1));
  TELVO_READ_COLUMN(kind, s.text(2));
  TELVO_READ_COLUMN(b.is_fixed, s.flag(3));
  TELVO_READ_COLUMN(weekdays, s.text(4));
  TELVO_READ_COLUMN(b.start_minute, s.i32(5));
  TELVO_READ_COLUMN(b.end_minute, s.i32(6));
  TELVO_READ_COLUMN(b.goal_id, s.optional_text(7));
  TELVO_READ_COLUMN(b.color_token, s.text(8));
  TELVO_READ_COLUMN(b.is_enabled, s.flag(9));
  TELVO_READ_COLUMN(b.sort_order, s.i32(10));
  TELVO_READ_COLUMN(b.created_at, s.i64(11));
  TELVO_READ_COLUMN(b.updated_at, s.i64(12));
  TELVO_READ_COLUMN(b.version, s.i64(13));
  b.kind = models::parse<models::DailyBlockKind>(kind);
  b.weekdays = weekdays_from_text(weekdays);
  return b;
}

}  // namespace

// Blocks with equal sort_order are listed by start_minute; soft-deleted rows are left out.
Result<std::vector<models::DailyTimeBlock>> list_daily_blocks(Connection& conn) {
  return detail::list_rows<models::DailyTimeBlock>(
      conn,
      fmt::format("SELECT {} FROM daily_blocks WHERE deleted_at IS NULL ORDER BY sort_order ASC, start_minute ASC",
                  kBlockColumns),
      read_block);
}

Result<RowPage<models::DailyTimeBlock>> list_daily_blocks_after(Connection& conn, std::int64_t after_rowid, std::int64_t limit) {
  return detail::page_rows<models::DailyTimeBlock>(conn, kBlockColumns, "daily_blocks", after_rowid, limit, read_block);
}

Result<void> upsert_daily_block(Connection& conn, const models::DailyTimeBlock& block, bool local) {
  UpsertRequest req{daily_blocks_table(), block.id, local};
  req.record_created_at = block.created_at;
  req.record_version = block.version;
  // Same order as the columns in daily_blocks_table.
  req.values = {sql_text(block.title),
                sql_enum(block.kind),
                sql_flag(block.is_fixed),
                sql_text(weekdays_to_text(block.weekdays)),
                sql_int(block.start_minute),
                sql_int(block.end_minute),
                sql_opt_text(block.goal_id),
                sql_text(block.color_token),
                sql_flag(block.is_enabled),
                sql_int(block.sort_order)};
  // The payload carries the block as passed (its own creation time included)
  // with the time of this write and the new version.
  req.payload = [&](const WriteDecision& d) -> Result<nlohmann::ordered_json> {
    // A copy, since the caller's block is const and keeps its old updated_at and version after the
    // write.
    models::DailyTimeBlock out = block;
    out.updated_at = d.now;
    out.version = d.new_version;
    return out.to_json();
  };
  // The payload function holds block by reference, so the request must not outlive this call.
  auto d = write_upsert(conn, req);
  if (!d) return fail(d.error());
  return {};
}

Result<void> delete_daily_block(Connection& conn, std::string_view id, bool local) {
  // The id is copied into a string of the request's own, so the caller's view need not be
  // null-terminated.
  auto d = write_soft_delete(conn, SoftDeleteRequest{"daily_blocks", std::string(id), local});
  if (!d) return fail(d.error());
  return {};
}

}  // namespace telvo::store
