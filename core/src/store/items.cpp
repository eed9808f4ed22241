#include <telvo/store/items.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <telvo/models/json.hpp>
#include <telvo/store/outbox.hpp>
#include <telvo/store/write.hpp>

#include <sqlite3.h>

#include <fmt/format.h>
#include "items_fts.hpp"
#include "repo_rows.hpp"

namespace telvo::store {
namespace {

constexpr std::string_view kItemColumns =
    "id, owner_id, title, notes, kind, status, scheduled_date, end_date, start_minute, duration_minutes, due_at, "
    "reminder_at, is_pinned, priority, goal_id, board_id, board_column_id, recurrence_rule, sort_order, "
    "completed_at, created_at, updated_at, version";

const UpsertTable& items_table() {
  static const UpsertTable table = make_upsert_table(
      "planner_items",
      {"title", "notes", "kind", "status", "scheduled_date", "end_date", "start_minute", "duration_minutes", "due_at",
       "reminder_at", "is_pinned", "priority", "goal_id", "board_id", "board_column_id", "recurrence_rule",
       "sort_order", "completed_at"});
  return table;
}

// Column reads of one row with the storage-class checks of Statement's
// getters, inlined for the list (which reads every live item at each reload).
// Each column's value is fetched once (it stays valid until the next step).
// The first bad column is kept and reported through the Statement getter.
class RowReader {
 public:
  explicit RowReader(const Statement& s) : s_(s), h_(s.handle()) {}

  void text(int col, std::string& out) { out.assign(text_view(col)); }
  std::string_view text_view(int col) { return text_of(col, sqlite3_column_value(h_, col)); }
  void optional_text(int col, std::optional<std::string>& out) {
    sqlite3_value* v = sqlite3_column_value(h_, col);
    if (sqlite3_value_type(v) == SQLITE_NULL) return out.reset();
    out.emplace(text_of(col, v));
  }
  void i64(int col, std::int64_t& out) { i64_of(col, sqlite3_column_value(h_, col), out); }
  void optional_i64(int col, std::optional<std::int64_t>& out) {
    sqlite3_value* v = sqlite3_column_value(h_, col);
    if (sqlite3_value_type(v) == SQLITE_NULL) return out.reset();
    i64_of(col, v, out.emplace());
  }
  void i32(int col, std::int32_t& out) { i32_of(col, sqlite3_column_value(h_, col), out); }
  void optional_i32(int col, std::optional<std::int32_t>& out) {
    sqlite3_value* v = sqlite3_column_value(h_, col);
    if (sqlite3_value_type(v) == SQLITE_NULL) return out.reset();
    i32_of(col, v, out.emplace());
  }
  void f64(int col, double& out) {
    sqlite3_value* v = sqlite3_column_value(h_, col);
    const int type = sqlite3_value_type(v);
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return bad([&] { return s_.f64(col).error(); });
    out = sqlite3_value_double(v);
  }
  // Also gives the stored value, which the list sorts on.
  std::int64_t flag(int col, bool& out) {
    std::int64_t v = 0;
    i64(col, v);
    out = v != 0;
    return v;
  }
  std::optional<ApiError>& error() { return error_; }

 private:
  std::string_view text_of(int col, sqlite3_value* v) {
    if (sqlite3_value_type(v) != SQLITE_TEXT) {
      bad([&] { return s_.text(col).error(); });
      return {};
    }
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return {p, static_cast<std::size_t>(sqlite3_value_bytes(v))};
  }
  void i64_of(int col, sqlite3_value* v, std::int64_t& out) {
    if (sqlite3_value_type(v) != SQLITE_INTEGER) return bad([&] { return s_.i64(col).error(); });
    out = sqlite3_value_int64(v);
  }
  void i32_of(int col, sqlite3_value* v, std::int32_t& out) {
    std::int64_t wide = 0;
    i64_of(col, v, wide);
    if (wide < INT32_MIN || wide > INT32_MAX) return bad([&] { return s_.i32(col).error(); });
    out = static_cast<std::int32_t>(wide);
  }
  template <class F>
  void bad(F make) {
    if (!error_) error_ = make();
  }
  const Statement& s_;
  sqlite3_stmt* h_;
  std::optional<ApiError> error_;
};

// Reads one row of kItemColumns into `it`; nothing is clamped on reading.
// Gives the stored is_pinned value (the list sorts on it).
Result<std::int64_t> read_item(const Statement& s, models::PlannerItem& it) {
  RowReader r(s);
  r.text(0, it.id);
  r.optional_text(1, it.owner_id);
  r.text(2, it.title);
  r.optional_text(3, it.notes);
  it.kind = models::parse<models::PlannerItemKind>(r.text_view(4));
  it.status = models::parse<models::PlannerItemStatus>(r.text_view(5));
  r.optional_text(6, it.scheduled_date);
  r.optional_text(7, it.end_date);
  r.optional_i32(8, it.start_minute);
  r.i32(9, it.duration_minutes);
  r.optional_i64(10, it.due_at);
  r.optional_i64(11, it.reminder_at);
  const std::int64_t pinned = r.flag(12, it.is_pinned);
  r.i32(13, it.priority);
  r.optional_text(14, it.goal_id);
  r.optional_text(15, it.board_id);
  r.optional_text(16, it.board_column_id);
  r.optional_text(17, it.recurrence_rule);
  r.f64(18, it.sort_order);
  r.optional_i64(19, it.completed_at);
  r.i64(20, it.created_at);
  r.i64(21, it.updated_at);
  r.i64(22, it.version);
  if (r.error()) return fail(std::move(*r.error()));
  return pinned;
}

Result<std::vector<models::PlannerItem>> read_items(Statement& s) {
  std::vector<models::PlannerItem> items;
  for (;;) {
    auto row = s.step();
    if (!row) return fail(row.error());
    if (!*row) break;
    if (auto r = read_item(s, items.emplace_back()); !r) return fail(r.error());
  }
  return items;
}

// Unicode White_Space code points (what trimming the query removes).
bool is_unicode_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Decodes the code point starting at byte i (assumes well-formed UTF-8; a bad
// byte decodes as itself and is never white space).
std::uint32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  if (b0 < 0x80) {
    len = 1;
    return b0;
  }
  if ((b0 & 0xE0) == 0xC0 && i + 1 < s.size()) {
    len = 2;
    return ((b0 & 0x1Fu) << 6) | cont(1);
  }
  if ((b0 & 0xF0) == 0xE0 && i + 2 < s.size()) {
    len = 3;
    return ((b0 & 0x0Fu) << 12) | (cont(1) << 6) | cont(2);
  }
  if ((b0 & 0xF8) == 0xF0 && i + 3 < s.size()) {
    len = 4;
    return ((b0 & 0x07u) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
  }
  len = 1;
  return 0xFFFD;
}

std::string_view trim_unicode(std::string_view s) {
  while (!s.empty()) {
    std::size_t len = 0;
    if (!is_unicode_space(decode_at(s, 0, len))) break;
    s.remove_prefix(len);
  }
  while (!s.empty()) {
    // Step back to the start of the last character.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && s.size() - start < 4) --start;
    std::size_t len = 0;
    const std::uint32_t cp = decode_at(s, start, len);
    if (start + len != s.size() || !is_unicode_space(cp)) break;
    s.remove_suffix(len);
  }
  return s;
}

}  // namespace

namespace {

// One item's place in list order: is_pinned DESC, COALESCE(start_minute,
// 9999), sort_order, created_at, then `tie`.
struct OrderKey {
  std::int64_t pinned;
  std::int64_t start;
  double sort;
  std::int64_t created;
  std::int64_t tie;
};

OrderKey order_key(const models::PlannerItem& item, std::int64_t pinned, std::int64_t tie) {
  return OrderKey{pinned, item.start_minute.value_or(9999), item.sort_order, item.created_at, tie};
}

bool before(const OrderKey& a, const OrderKey& b) {
  if (a.pinned != b.pinned) return a.pinned > b.pinned;
  if (a.start != b.start) return a.start < b.start;
  if (a.sort != b.sort) return a.sort < b.sort;
  if (a.created != b.created) return a.created < b.created;
  return a.tie < b.tie;
}

// Reads every live item in list order; with `rows`, also each item's rowid
// and stored pin value, in the same order. The rows are sorted here rather
// than by SQLite's sorter, which would copy every 23-column row once more;
// the keys are the stored values. Items equal in the four keys stay in scan
// order, which for a table with rowids is rowid order.
Result<std::vector<models::PlannerItem>> read_list(Connection& conn, std::vector<ItemRow>* rows) {
  // NOT INDEXED: left alone, SQLite walks a partial index over live rows and
  // looks every row up again, which is several times slower than a scan.
  auto stmt = conn.prepare(std::string("SELECT ") + std::string(kItemColumns) + (rows ? ", rowid" : "") +
                           " FROM planner_items NOT INDEXED WHERE deleted_at IS NULL");
  if (!stmt) return fail(stmt.error());
  struct Key {
    OrderKey order;
    std::size_t index;
  };
  // The rows are read in place into the vector that is returned; reserving
  // the previous call's count spares growing (and moving) ~500-byte items.
  static std::atomic<std::size_t> size_hint{0};
  std::vector<models::PlannerItem> items;
  std::vector<Key> keys;
  std::vector<ItemRow> scanned;
  items.reserve(size_hint.load(std::memory_order_relaxed));
  keys.reserve(items.capacity());
  if (rows) scanned.reserve(items.capacity());
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    models::PlannerItem& item = items.emplace_back();
    auto pinned = read_item(*stmt, item);
    if (!pinned) return fail(pinned.error());
    // Scan order is rowid order; with the rowids at hand the tie says so outright.
    auto tie = static_cast<std::int64_t>(keys.size());
    if (rows) {
      auto rowid = stmt->i64(23);
      if (!rowid) return fail(rowid.error());
      scanned.push_back(ItemRow{*rowid, *pinned});
      tie = *rowid;
    }
    keys.push_back(Key{order_key(item, *pinned, tie), keys.size()});
  }
  size_hint.store(items.size(), std::memory_order_relaxed);
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return before(a.order, b.order); });
  if (rows) {
    rows->resize(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) (*rows)[i] = scanned[keys[i].index];
  }
  // Put the items in list order in place: position i takes the item read as
  // keys[i].index. Each cycle of the permutation is walked once, so every
  // item moves once (plus one spare move per cycle).
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].index == i) continue;
    models::PlannerItem spare = std::move(items[i]);
    std::size_t hole = i;
    for (;;) {
      const std::size_t from = std::exchange(keys[hole].index, hole);
      if (from == i) {
        items[hole] = std::move(spare);
        break;
      }
      items[hole] = std::move(items[from]);
      hole = from;
    }
  }
  return items;
}

}  // namespace

Result<std::vector<models::PlannerItem>> list_planner_items(Connection& conn) { return read_list(conn, nullptr); }

Result<RowPage<models::PlannerItem>> list_planner_items_after(Connection& conn, std::int64_t after_rowid,
                                                              std::int64_t limit) {
  return detail::page_rows<models::PlannerItem>(
      conn, kItemColumns, "planner_items", after_rowid, limit, [](const Statement& s) -> Result<models::PlannerItem> {
        models::PlannerItem item;
        if (auto pinned = read_item(s, item); !pinned) return fail(pinned.error());
        return item;
      });
}

Result<PlannerItemRows> list_planner_item_rows(Connection& conn) {
  PlannerItemRows list;
  auto items = read_list(conn, &list.rows);
  if (!items) return fail(items.error());
  list.items = std::move(*items);
  return list;
}

Result<void> patch_planner_item_rows(Connection& conn, std::vector<models::PlannerItem>& items,
                                     std::vector<ItemRow>& rows, std::span<const std::int64_t> changed) {
  if (items.size() != rows.size()) return fail(ApiError::db(-1, "the item list and its rows differ in length"));
  if (changed.empty()) return {};
  // Past a quarter of the list, one scan costs less than a lookup per row.
  if (changed.size() * 4 > items.size()) {
    auto list = list_planner_item_rows(conn);
    if (!list) return fail(list.error());
    items = std::move(list->items);
    rows = std::move(list->rows);
    return {};
  }
  std::vector<std::int64_t> gone(changed.begin(), changed.end());
  std::sort(gone.begin(), gone.end());
  gone.erase(std::unique(gone.begin(), gone.end()), gone.end());

  // The changed rows that are live now, read before the list is touched so
  // that a failure leaves it as it was.
  struct Fresh {
    models::PlannerItem item;
    ItemRow row;
  };
  std::vector<Fresh> fresh;
  fresh.reserve(gone.size());
  {
    auto stmt = conn.prepare(std::string("SELECT ") + std::string(kItemColumns) +
                             " FROM planner_items WHERE rowid = ?1 AND deleted_at IS NULL");
    if (!stmt) return fail(stmt.error());
    for (const std::int64_t rowid : gone) {
      stmt->reset();
      if (auto r = stmt->bind(1, rowid); !r) return fail(r.error());
      auto row = stmt->step();
      if (!row) return fail(row.error());
      if (!*row) continue;
      Fresh& f = fresh.emplace_back();
      auto pinned = read_item(*stmt, f.item);
      if (!pinned) return fail(pinned.error());
      f.row = ItemRow{rowid, *pinned};
    }
  }
  auto key_of = [](const models::PlannerItem& item, const ItemRow& row) {
    return order_key(item, row.pinned, row.rowid);
  };
  std::sort(fresh.begin(), fresh.end(),
            [&](const Fresh& a, const Fresh& b) { return before(key_of(a.item, a.row), key_of(b.item, b.row)); });

  // Drop the changed rows, closing the gaps.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (std::binary_search(gone.begin(), gone.end(), rows[i].rowid)) continue;
    if (kept != i) {
      items[kept] = std::move(items[i]);
      rows[kept] = rows[i];
    }
    ++kept;
  }
  // Merge the fresh rows in from the back: only the items after the first
  // one inserted move, each once.
  const std::size_t total = kept + fresh.size();
  if (total > items.size()) {
    items.resize(total);
    rows.resize(total);
  }
  std::size_t old_end = kept;
  std::size_t fresh_end = fresh.size();
  std::size_t out = total;
  while (fresh_end > 0) {
    Fresh& f = fresh[fresh_end - 1];
    if (old_end > 0 && before(key_of(f.item, f.row), key_of(items[old_end - 1], rows[old_end - 1]))) {
      --old_end;
      --out;
      items[out] = std::move(items[old_end]);
      rows[out] = rows[old_end];
    } else {
      --fresh_end;
      --out;
      items[out] = std::move(f.item);
      rows[out] = f.row;
    }
  }
  items.resize(total);
  rows.resize(total);
  return {};
}

namespace {

// The newest live rows a search reads first. A query with 100 hits among them
// is answered there; one with fewer has sparse hits, so its full search reads
// few candidates through the trigram index.
constexpr int kSearchNewestRows = 2000;

// The same LIKE test over title and notes, on the columns the statements name.
constexpr std::string_view kSearchMatch = "(title LIKE ?1 OR COALESCE(notes, '') LIKE ?1)";

// The items whose full-text rows match ?2: each row sits at its item's rowid.
constexpr std::string_view kFtsItems =
    "rowid IN (SELECT rowid FROM planner_items_fts WHERE planner_items_fts MATCH ?2)";

// Rows a full-text candidate costs to look up, against one step of the walk
// of the update-time index: a candidate set larger than the live rows over
// this is cheaper to meet on that walk.
constexpr std::size_t kLookupToWalkStep = 10;

// The search's hits among `candidates` (item rowids, any order), newest first
// and at most 100: each is tested with the LIKE ?1 as it is read. A few are
// looked up and sorted by their update time; many are met walking the
// update-time index from the newest row, which stops at the hundredth hit.
Result<std::vector<models::PlannerItem>> hits_among(Connection& conn, const std::string& pattern,
                                                    std::vector<std::int64_t> candidates) {
  std::vector<models::PlannerItem> hits;
  if (candidates.empty()) return hits;
  std::int64_t rows = 0;  // the largest rowid bounds the live rows
  {
    auto stmt = conn.prepare("SELECT max(rowid) FROM planner_items");
    if (!stmt) return fail(stmt.error());
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (*row && !stmt->is_null(0)) {
      auto v = stmt->i64(0);
      if (!v) return fail(v.error());
      rows = *v;
    }
  }
  std::vector<std::int64_t> ordered;
  const bool walk = static_cast<std::int64_t>(candidates.size() * kLookupToWalkStep) > rows;
  if (!walk) {
    auto stmt = conn.prepare("SELECT updated_at FROM planner_items WHERE rowid = ?1 AND deleted_at IS NULL");
    if (!stmt) return fail(stmt.error());
    std::vector<std::pair<std::int64_t, std::int64_t>> keyed;  // (updated_at, rowid)
    keyed.reserve(candidates.size());
    for (const auto rowid : candidates) {
      stmt->reset();
      if (auto r = stmt->bind(1, rowid); !r) return fail(r.error());
      auto row = stmt->step();
      if (!row) return fail(row.error());
      if (!*row) continue;
      auto updated = stmt->i64(0);
      if (!updated) return fail(updated.error());
      keyed.emplace_back(*updated, rowid);
    }
    std::sort(keyed.begin(), keyed.end(), std::greater<>());
    ordered.reserve(keyed.size());
    for (const auto& k : keyed) ordered.push_back(k.second);
  } else {
    std::sort(candidates.begin(), candidates.end());
  }
  auto one = conn.prepare(fmt::format("SELECT {} FROM planner_items WHERE rowid = ?2 AND {}", kItemColumns, kSearchMatch));
  if (!one) return fail(one.error());
  if (auto r = one->bind(1, pattern); !r) return fail(r.error());
  // Reads the row if it is a hit; false once the hundredth is in.
  auto take = [&](std::int64_t rowid) -> Result<bool> {
    one->reset();
    if (auto r = one->bind(2, rowid); !r) return fail(r.error());
    auto row = one->step();
    if (!row) return fail(row.error());
    if (*row) {
      if (auto r = read_item(*one, hits.emplace_back()); !r) return fail(r.error());
    }
    return hits.size() < 100;
  };
  if (!walk) {
    for (const auto rowid : ordered) {
      auto more = take(rowid);
      if (!more) return fail(more.error());
      if (!*more) break;
    }
    return hits;
  }
  auto stmt = conn.prepare(
      "SELECT rowid FROM planner_items INDEXED BY idx_items_updated WHERE deleted_at IS NULL "
      "ORDER BY updated_at DESC, rowid DESC");
  if (!stmt) return fail(stmt.error());
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto rowid = stmt->i64(0);
    if (!rowid) return fail(rowid.error());
    if (!std::binary_search(candidates.begin(), candidates.end(), *rowid)) continue;
    auto more = take(*rowid);
    if (!more) return fail(more.error());
    if (!*more) break;
  }
  return hits;
}

// Appends `text` to an FTS5 query as one phrase.
void add_phrase(std::string& query, std::string_view text) {
  query += '"';
  for (const char c : text) {
    if (c == '"') query += '"';
    query += c;
  }
  query += '"';
}

// An FTS5 query that every row the LIKE pattern matches satisfies: each run of
// at least three characters between the pattern's wildcards as a phrase of
// trigrams. Empty when no run is that long: the trigram index can't narrow
// such a query.

std::string trigram_query(std::string_view pattern) {
  std::string query;
  auto add_run = [&](std::string_view run, std::size_t chars) {
    if (chars < 3) return;
    if (!query.empty()) query += " AND ";
    add_phrase(query, run);
  };
  std::size_t start = 0;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '%' || c == '_') {
      add_run(pattern.substr(start, i - start), chars);
      start = i + 1;
      chars = 0;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++chars;  // a UTF-8 lead byte starts the next character
    }
  }
  add_run(pattern.substr(start), chars);
  return query;
}

// Whether the trigram tokenizer and LIKE treat this character alike: an ASCII
// one (both fold its case the same way) or one of a script or block without
// case (Arabic and Persian letters and digits, general punctuation such as
// the zero-width non-joiner), which neither folds.
bool folds_like_like(std::uint32_t cp) {
  return cp < 0x80 || (cp >= 0x0600 && cp <= 0x06FF) || (cp >= 0x0750 && cp <= 0x077F) ||
         (cp >= 0x08A0 && cp <= 0x08FF) || (cp >= 0x2000 && cp <= 0x206F) || (cp >= 0xFB50 && cp <= 0xFDFF) ||
         (cp >= 0xFE70 && cp <= 0xFEFF);
}

// A query of one or two characters, no wildcard, in the form the trigram
// index stores it (ASCII letters lowered); none for any other query.
std::optional<std::string> short_query_key(std::string_view query) {
  std::string key;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < query.size();) {
    std::size_t len = 0;
    const std::uint32_t cp = decode_at(query, i, len);
    if (cp == '%' || cp == '_' || cp == 0xFFFD || !folds_like_like(cp) || ++chars > 2) return std::nullopt;
    for (std::size_t k = 0; k < len; ++k) {
      const char c = query[i + k];
      key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    i += len;
  }
  if (chars == 0) return std::nullopt;
  return key;
}

// An FTS5 query for any of the trigrams that start with `key`, from the
// index's term list; empty when there is none.
Result<std::string> trigrams_starting_with(Connection& conn, const std::string& key) {
  // The term list lives in the temporary schema: nothing is written to the file.
  if (auto r = conn.execute_batch("CREATE VIRTUAL TABLE IF NOT EXISTS temp.planner_items_fts_terms "
                                  "USING fts5vocab(main, planner_items_fts, row)");
      !r) {
    return fail(r.error());
  }
  auto stmt = conn.prepare("SELECT term FROM temp.planner_items_fts_terms WHERE term >= ?1 AND term < ?2");
  if (!stmt) return fail(stmt.error());
  // 0xFF never occurs in UTF-8, so every term with the prefix sorts below it.
  if (auto r = stmt->bind_all(key, key + '\xff'); !r) return fail(r.error());
  std::string query;
  while (true) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto term = stmt->text(0);
    if (!term) return fail(term.error());
    if (!query.empty()) query += " OR ";
    add_phrase(query, *term);
  }
  return query;
}

Result<std::vector<models::PlannerItem>> search_items(Connection& conn, std::string_view trimmed) {
  const std::string pattern = "%" + std::string(trimmed) + "%";
  const std::string cols(kItemColumns);
  // Rows written in the same millisecond: the later row first.
  const std::string order = " ORDER BY updated_at DESC, rowid DESC LIMIT 100";
  // 1. The newest rows, newest first through the update-time index.
  {
    auto stmt = conn.prepare(fmt::format(
        "SELECT {0} FROM (SELECT {0}, rowid AS row_no FROM planner_items WHERE deleted_at IS NULL "
        "ORDER BY updated_at DESC, rowid DESC LIMIT {1}) WHERE {2} ORDER BY updated_at DESC, row_no DESC LIMIT 100",
        cols, kSearchNewestRows, kSearchMatch));
    if (!stmt) return fail(stmt.error());
    if (auto r = stmt->bind(1, pattern); !r) return fail(r.error());
    auto newest = read_items(*stmt);
    if (!newest || newest->size() == 100) return newest;
  }
  // 2. Every row: the candidates the trigram index gives (for one or two
  // characters, with the tail indexes), or else all live rows. Each is tested
  // with the same LIKE, so the indexes only narrow what is read; the rows
  // noted since the index was last brought in step (another program's
  // writes) are candidates too. The index is only read while it stands for
  // the items (not in a damaged file opened without its migration, nor after
  // another program's VACUUM until the next open); one or two characters need
  // a temporary term list, which a connection that refuses writes cannot make.
  auto kept = detail::items_fts_kept(conn);
  if (!kept) return fail(kept.error());
  const std::string fts = *kept ? trigram_query(pattern) : std::string();
  const bool writable = !conn.damage() && sqlite3_db_readonly(conn.handle(), "main") == 0;
  if (const auto key = *kept && writable && fts.empty() ? short_query_key(trimmed) : std::nullopt) {
    // One or two characters at position p of a text of n: when p + 3 <= n the
    // trigram at p starts with them (the index folds the case of these
    // characters as LIKE does), else they lie in the text's last two characters,
    // which the tail indexes give, short texts included. The union holds
    // every hit; the LIKE test keeps only the hits.
    auto trigrams = trigrams_starting_with(conn, *key);
    if (!trigrams) return fail(trigrams.error());
    std::string candidates = "SELECT item_rowid FROM items_fts_dirty UNION ";
    if (!trigrams->empty()) {
      candidates += fmt::format("SELECT rowid FROM planner_items WHERE {} UNION ", kFtsItems);
    }
    // The last two characters start with the key (or are it), or the last one is it.
    candidates +=
        "SELECT rowid FROM planner_items WHERE lower(substr(title, -2)) >= ?3 AND lower(substr(title, -2)) < ?4 "
        "AND deleted_at IS NULL UNION SELECT rowid FROM planner_items WHERE lower(substr(notes, -2)) >= ?3 "
        "AND lower(substr(notes, -2)) < ?4 AND deleted_at IS NULL UNION SELECT rowid FROM planner_items "
        "WHERE lower(substr(title, -1)) = ?3 AND deleted_at IS NULL UNION SELECT rowid FROM planner_items "
        "WHERE lower(substr(notes, -1)) = ?3 AND deleted_at IS NULL";
    auto stmt = conn.prepare(fmt::format("SELECT {} FROM planner_items WHERE rowid IN ({}) AND deleted_at IS NULL AND {}{}",
                                         cols, candidates, kSearchMatch, order));
    if (!stmt) return fail(stmt.error());
    if (auto r = stmt->bind(1, pattern); !r) return fail(r.error());
    if (!trigrams->empty()) {
      if (auto r = stmt->bind(2, *trigrams); !r) return fail(r.error());
    }
    if (auto r = stmt->bind(3, *key); !r) return fail(r.error());
    if (auto r = stmt->bind(4, *key + '\xff'); !r) return fail(r.error());
    return read_items(*stmt);
  }
  if (!fts.empty()) {
    auto stmt = conn.prepare("SELECT rowid FROM planner_items_fts WHERE planner_items_fts MATCH ?1");
    if (!stmt) return fail(stmt.error());
    if (auto r = stmt->bind(1, fts); !r) return fail(r.error());
    auto candidates = detail::collect_rows<std::int64_t>(*stmt, [](const Statement& s) { return s.i64(0); });
    if (!candidates) return fail(candidates.error());
    // Read apart: a UNION would sort every candidate, and the noted rows are
    // almost always none.
    auto noted_stmt = conn.prepare("SELECT item_rowid FROM items_fts_dirty");
    if (!noted_stmt) return fail(noted_stmt.error());
    auto noted = detail::collect_rows<std::int64_t>(*noted_stmt, [](const Statement& s) { return s.i64(0); });
    if (!noted) return fail(noted.error());
    if (!noted->empty()) {
      candidates->insert(candidates->end(), noted->begin(), noted->end());
      std::sort(candidates->begin(), candidates->end());
      candidates->erase(std::unique(candidates->begin(), candidates->end()), candidates->end());
    }
    return hits_among(conn, pattern, std::move(*candidates));
  }
  auto stmt = conn.prepare(fmt::format("SELECT {} FROM planner_items NOT INDEXED WHERE deleted_at IS NULL AND {}{}",
                                       cols, kSearchMatch, order));
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind(1, pattern); !r) return fail(r.error());
  return read_items(*stmt);
}

}  // namespace

Result<std::vector<models::PlannerItem>> search_planner_items(Connection& conn, std::string_view query) {
  const std::string_view trimmed = trim_unicode(query);
  if (trimmed.empty()) return list_planner_items(conn);
  // One snapshot for all its reads, and the file locked once.
  return in_read_transaction(conn, [&] { return search_items(conn, trimmed); });
}

Result<std::vector<models::PlannerItem>> list_planner_items_on(Connection& conn, std::string_view date) {
  auto stmt = conn.prepare(std::string("SELECT ") + std::string(kItemColumns) +
                           " FROM planner_items WHERE scheduled_date = ?1 AND deleted_at IS NULL");
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind(1, date); !r) return fail(r.error());
  return read_items(*stmt);
}

namespace {

// Whether a failed item write ends the whole batch rather than that item: SQLite
// has ended the transaction itself (it does so on a full disk, say), or the
// database, not the item, failed, so any other item would fail the same way.
bool fails_whole_batch(Connection& conn, const ApiError& error) {
  if (sqlite3_get_autocommit(conn.handle()) != 0) return true;
  const auto* db = error.get_if<ApiError::Db>();
  if (db == nullptr || db->code < 0) return false;
  switch (db->code & 0xff) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_NOMEM:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_INTERRUPT:
    case SQLITE_PROTOCOL:
      return true;
    default:
      return false;
  }
}

// One item's upsert; `meta`, when set, is the sync row a batch read once for
// all its items.
Result<models::PlannerItem> upsert_item(Connection& conn, const models::PlannerItem& item, bool local,
                                        const models::SyncStateMeta* meta) {
  models::PlannerItem out = item;
  UpsertRequest req{items_table(), item.id, local};
  req.meta = meta;
  req.owner = item.owner_id;
  req.record_created_at = item.created_at;
  req.record_version = item.version;
  req.values = {
      sql_text(item.title),
      sql_opt_text(item.notes),
      sql_enum(item.kind),
      sql_enum(item.status),
      sql_opt_text(item.scheduled_date),
      sql_opt_text(item.end_date),
      sql_opt_int(item.start_minute),
      sql_int(std::clamp(item.duration_minutes, 5, 720)),
      sql_opt_int(item.due_at),
      sql_opt_int(item.reminder_at),
      sql_flag(item.is_pinned),
      sql_int(std::clamp(item.priority, 0, 3)),
      sql_opt_text(item.goal_id),
      sql_opt_text(item.board_id),
      sql_opt_text(item.board_column_id),
      sql_opt_text(item.recurrence_rule),
      sql_real(item.sort_order),
      sql_opt_int(item.completed_at),
  };
  // The returned record: as passed, with the times and version of this write.
  auto returned = [&](const WriteDecision& d) {
    out.created_at = d.created_at;
    out.updated_at = d.now;
    out.version = d.new_version;
  };
  // The schema's triggers note the row for its full-text row, which the caller
  // brings in step.
  req.payload = [&](const WriteDecision& d) -> Result<nlohmann::ordered_json> {
    returned(d);
    return out.to_json();
  };
  auto d = write_upsert(conn, req);
  if (!d) return fail(d.error());
  returned(*d);
  return out;
}

}  // namespace

Result<models::PlannerItem> upsert_planner_item(Connection& conn, const models::PlannerItem& item, bool local) {
  return with_savepoint(conn, [&]() -> Result<models::PlannerItem> {
    auto out = upsert_item(conn, item, local, nullptr);
    if (!out) return out;
    if (auto r = detail::catch_up_items_fts(conn); !r) return fail(r.error());
    return out;
  });
}

Result<void> delete_planner_item(Connection& conn, std::string_view id, bool local) {
  return with_savepoint(conn, [&]() -> Result<void> {
    auto d = write_soft_delete(conn, SoftDeleteRequest{"planner_items", std::string(id), local});
    if (!d) return fail(d.error());
    return detail::catch_up_items_fts(conn);  // the item's full-text row goes
  });
}

Result<BatchWriteReport> upsert_planner_items_batch(Connection& conn, std::span<const models::PlannerItem> items,
                                                    bool local) {
  BatchWriteReport report;
  if (items.empty()) return report;
  // The sync row is read once per pass: the items' writes never change it,
  // and within the transaction nobody else can. A failed read leaves each
  // write to read (and fail on) it as it would alone.
  auto batch_meta = [&](std::optional<models::SyncStateMeta>& slot) -> const models::SyncStateMeta* {
    auto meta = load_sync_meta(conn);
    if (!meta) return nullptr;
    return &slot.emplace(std::move(*meta));
  };
  // First as one batch without per-item savepoints: the common case, where
  // every item is fine.
  bool whole_batch_failed = false;
  auto all = write_batch(conn, [&]() -> Result<void> {
    std::optional<models::SyncStateMeta> slot;
    const models::SyncStateMeta* meta = batch_meta(slot);
    for (const auto& item : items) {
      if (auto r = upsert_item(conn, item, local, meta); !r) {
        whole_batch_failed = fails_whole_batch(conn, r.error());
        return fail(r.error());
      }
    }
    if (auto r = detail::catch_up_items_fts(conn); !r) {
      whole_batch_failed = true;
      return r;
    }
    return {};
  });
  if (all) {
    report.stored = static_cast<std::int64_t>(items.size());
    return report;
  }
  // Nothing is left to redo when the failure was not the item's own.
  if (whole_batch_failed) return fail(all.error());
  // Some item failed and the batch was rolled back: redo it item by item,
  // each in its own savepoint, so that only the bad ones are skipped.
  report = BatchWriteReport{};
  auto redo = write_batch(
      conn,
      [&]() -> Result<void> {
        std::optional<models::SyncStateMeta> slot;
        const models::SyncStateMeta* meta = batch_meta(slot);
            for (const auto& item : items) {
          if (auto r = upsert_item(conn, item, local, meta); r) {
            ++report.stored;
          } else if (fails_whole_batch(conn, r.error())) {
            // Each write after this would commit on its own: stop, and let
            // the batch roll back what is still open.
            return fail(r.error());
          } else {
            ++report.failed;
            if (!report.first_error) report.first_error = r.error();
          }
        }
        return detail::catch_up_items_fts(conn);
      },
      /*write_savepoints=*/true);
  if (!redo) return fail(redo.error());
  return report;
}

}  // namespace telvo::store
