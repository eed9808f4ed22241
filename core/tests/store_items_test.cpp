#include <gtest/gtest.h>

#include <iterator>
#include <map>

#include <telvo/json/write.hpp>
#include <telvo/store/items.hpp>
#include <telvo/store/outbox.hpp>
#include <telvo/util.hpp>

#include <sqlite3.h>

#include "damaged_file.hpp"
#include "temp_db.hpp"

using namespace telvo;
using models::PlannerItem;
using telvo::testing::TempDb;

namespace {

PlannerItem make_item(std::string id, std::string title = "Task") {
  PlannerItem it;
  it.id = std::move(id);
  it.title = std::move(title);
  return it;
}

struct Row {
  std::int64_t version;
  std::string sync_state;
  bool deleted;
};

Row row_of(TempDb& db, const std::string& id) {
  auto stmt = db.conn().prepare("SELECT version, sync_state, deleted_at IS NOT NULL FROM planner_items WHERE id = ?1");
  EXPECT_TRUE(stmt->bind(1, id));
  EXPECT_TRUE(*stmt->step()) << id;
  return {*stmt->i64(0), *stmt->text(1), *stmt->flag(2)};
}

std::vector<std::string> ids(const std::vector<PlannerItem>& items) {
  std::vector<std::string> out;
  for (const auto& it : items) out.push_back(it.id);
  return out;
}

// What the search must give: one LIKE scan over every live row.
std::vector<std::string> scan_ids(store::Connection& conn, const std::string& query) {
  auto stmt = conn.prepare(
      "SELECT id FROM planner_items NOT INDEXED WHERE deleted_at IS NULL AND "
      "(title LIKE ?1 OR COALESCE(notes, '') LIKE ?1) ORDER BY updated_at DESC, rowid DESC LIMIT 100");
  EXPECT_TRUE(stmt);
  EXPECT_TRUE(stmt->bind(1, "%" + query + "%"));
  std::vector<std::string> out;
  while (*stmt->step()) out.push_back(*stmt->text(0));
  return out;
}

void expect_search_is_scan(store::Connection& conn, const std::vector<std::string>& queries) {
  for (const auto& q : queries) {
    auto got = store::search_planner_items(conn, q);
    ASSERT_TRUE(got) << q << ": " << got.error().to_string();
    EXPECT_EQ(ids(*got), scan_ids(conn, q)) << q;
  }
}

// Full-text rows that do not stand for the live item at their rowid, and live
// items without one.
std::int64_t fts_rows_out_of_step(TempDb& db) {
  return db.query_int(
      "SELECT (SELECT COUNT(*) FROM planner_items_fts f LEFT JOIN planner_items p ON p.rowid = f.rowid "
      "WHERE p.deleted_at IS NOT NULL OR p.id IS NOT f.item_id OR p.title IS NOT f.title "
      "OR COALESCE(p.notes, '') IS NOT f.notes) + (SELECT COUNT(*) FROM planner_items p WHERE deleted_at IS NULL "
      "AND NOT EXISTS (SELECT 1 FROM planner_items_fts f WHERE f.rowid = p.rowid))");
}

}  // namespace

// The write rule, one row per case: what is stored before, which write is
// made, and what the row and the outbox hold after it.
TEST(WriteRule, Cases) {
  enum class Before { None, Stored, Deleted };
  enum class Op { Upsert, Delete, DeleteTwice };
  struct Case {
    const char* name;
    Before before;
    std::int64_t stored_version;
    Op op;
    bool local;
    bool sync_on;
    std::int64_t record_version;
    std::int64_t want_version;
    const char* want_state;
    bool want_deleted;
    int want_ops;
    std::int64_t want_base;
  };
  const Case cases[] = {
      {"new local, sync off", Before::None, 0, Op::Upsert, true, false, 1, 1, "PENDING_PUSH", false, 0, 0},
      {"new local, sync on", Before::None, 0, Op::Upsert, true, true, 1, 1, "PENDING_PUSH", false, 1, 0},
      {"local over v4 ignores record version", Before::Stored, 4, Op::Upsert, true, true, 1, 5, "PENDING_PUSH", false, 1, 4},
      {"remote v7 over v9", Before::Stored, 9, Op::Upsert, false, true, 7, 7, "SYNCED", false, 0, 0},
      {"remote v0 new", Before::None, 0, Op::Upsert, false, true, 0, 1, "SYNCED", false, 0, 0},
      {"remote v1 over v3", Before::Stored, 3, Op::Upsert, false, true, 1, 1, "SYNCED", false, 0, 0},
      {"local upsert revives", Before::Deleted, 2, Op::Upsert, true, true, 1, 3, "PENDING_PUSH", false, 1, 2},
      {"remote upsert revives", Before::Deleted, 2, Op::Upsert, false, true, 6, 6, "SYNCED", false, 0, 0},
      {"local delete, sync on", Before::Stored, 2, Op::Delete, true, true, 0, 3, "PENDING_PUSH", true, 1, 2},
      {"local delete, sync off", Before::Stored, 2, Op::Delete, true, false, 0, 3, "PENDING_PUSH", true, 0, 0},
      {"remote delete raises by one", Before::Stored, 4, Op::Delete, false, true, 0, 5, "SYNCED", true, 0, 0},
      {"delete twice", Before::Stored, 1, Op::DeleteTwice, true, true, 0, 3, "PENDING_PUSH", true, 2, 1},
      {"delete of a deleted row", Before::Deleted, 2, Op::Delete, false, true, 0, 3, "SYNCED", true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDb db;
    auto& conn = db.conn();
    PlannerItem item = make_item("item-1", "Write report");
    if (c.before != Before::None) {
      ASSERT_TRUE(store::upsert_planner_item(conn, item, true));
      db.exec("UPDATE planner_items SET version = " + std::to_string(c.stored_version));
      if (c.before == Before::Deleted) {
        db.exec("UPDATE planner_items SET deleted_at = 1, version = " + std::to_string(c.stored_version));
      }
    }
    db.set_sync(c.sync_on);
    item.version = c.record_version;
    std::int64_t first_deleted_at = 0;
    switch (c.op) {
      case Op::Upsert: {
        auto r = store::upsert_planner_item(conn, item, c.local);
        ASSERT_TRUE(r) << r.error().to_string();
        EXPECT_EQ(r->version, c.want_version);
        break;
      }
      case Op::Delete:
        ASSERT_TRUE(store::delete_planner_item(conn, item.id, c.local));
        break;
      case Op::DeleteTwice:
        ASSERT_TRUE(store::delete_planner_item(conn, item.id, c.local));
        first_deleted_at = db.query_int("SELECT deleted_at FROM planner_items");
        util::new_id();
        while (util::now_ms() <= first_deleted_at) {
        }
        ASSERT_TRUE(store::delete_planner_item(conn, item.id, c.local));
        EXPECT_GT(db.query_int("SELECT deleted_at FROM planner_items"), first_deleted_at);
        break;
    }
    const Row row = row_of(db, item.id);
    EXPECT_EQ(row.version, c.want_version);
    EXPECT_EQ(row.sync_state, c.want_state);
    EXPECT_EQ(row.deleted, c.want_deleted);
    EXPECT_EQ(db.query_int("SELECT deleted_at IS updated_at OR deleted_at IS NULL FROM planner_items"), 1);
    EXPECT_EQ(ids(*store::list_planner_items(conn)).size(), c.want_deleted ? 0u : 1u);
    // The full-text row follows the item.
    EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM planner_items_fts"), c.want_deleted ? 0 : 1);

    auto ops = store::read_outbox_batch(conn, 100);
    ASSERT_TRUE(ops);
    ASSERT_EQ(static_cast<int>(ops->size()), c.want_ops);
    if (c.want_ops > 0) {
      const auto& op = ops->front();
      EXPECT_EQ(op.entity_type, "planner_items");
      EXPECT_EQ(op.entity_id, item.id);
      EXPECT_EQ(op.base_version, c.want_base);
      EXPECT_EQ(op.operation, c.want_deleted ? "DELETE" : "UPSERT");
      if (c.want_deleted) {
        EXPECT_EQ(json::dump(op.payload),
                  R"({"id":"item-1","deletedAt":)" +
                      std::to_string(first_deleted_at ? first_deleted_at
                                                      : db.query_int("SELECT deleted_at FROM planner_items")) +
                      "}");
      } else {
        EXPECT_EQ(op.payload["version"].get<std::int64_t>(), c.want_version);
        EXPECT_EQ(op.payload["title"].get<std::string>(), "Write report");
      }
    }
  }
}

TEST(WriteRule, DeleteOfUnknownIdChangesNothingButQueues) {
  TempDb db;
  db.set_sync(true);
  ASSERT_TRUE(store::delete_planner_item(db.conn(), "ghost", true));
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM planner_items"), 0);
  auto ops = store::read_outbox_batch(db.conn(), 10);
  ASSERT_EQ(ops->size(), 1u);
  EXPECT_EQ(ops->front().base_version, 0);
  EXPECT_EQ(ops->front().operation, "DELETE");
}

TEST(Items, ClampsReachTheRowButNotTheRecordOrPayload) {
  TempDb db;
  db.set_sync(true);
  struct Case {
    std::int32_t duration, priority, row_duration, row_priority;
  };
  const Case cases[] = {{0, -1, 5, 0}, {1000, 9, 720, 3}, {5, 0, 5, 0}, {720, 3, 720, 3}, {45, 2, 45, 2}};
  int n = 0;
  for (const auto& c : cases) {
    PlannerItem it = make_item("c" + std::to_string(n++));
    it.duration_minutes = c.duration;
    it.priority = c.priority;
    auto r = store::upsert_planner_item(db.conn(), it, true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->duration_minutes, c.duration);
    EXPECT_EQ(r->priority, c.priority);
    EXPECT_EQ(db.query_int("SELECT duration_minutes FROM planner_items WHERE id = '" + it.id + "'"), c.row_duration);
    EXPECT_EQ(db.query_int("SELECT priority FROM planner_items WHERE id = '" + it.id + "'"), c.row_priority);
    auto ops = store::read_outbox_batch(db.conn(), 100);
    EXPECT_EQ(ops->back().payload["durationMinutes"].get<std::int32_t>(), c.duration);
    EXPECT_EQ(ops->back().payload["priority"].get<std::int32_t>(), c.priority);
  }
}

TEST(Items, OwnerCreationTimeAndOriginDevice) {
  TempDb db;
  db.set_sync(true, "account-A");
  PlannerItem it = make_item("o1");
  it.created_at = 0;
  auto first = store::upsert_planner_item(db.conn(), it, true);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->owner_id);
  EXPECT_EQ(first->created_at, first->updated_at);
  EXPECT_EQ(db.query_text("SELECT owner_id FROM planner_items"), "account-A");
  EXPECT_EQ(db.query_text("SELECT origin_device_id FROM planner_items"), store::load_sync_meta(db.conn())->device_id);
  EXPECT_TRUE(store::read_outbox_batch(db.conn(), 1)->front().payload["ownerId"].is_null());
  const std::int64_t row_created = db.query_int("SELECT created_at FROM planner_items");

  it.owner_id = "account-B";
  it.created_at = 42;
  auto second = store::upsert_planner_item(db.conn(), it, true);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->created_at, 42);
  EXPECT_EQ(second->owner_id, "account-B");
  EXPECT_EQ(db.query_text("SELECT owner_id FROM planner_items"), "account-A");
  EXPECT_EQ(db.query_int("SELECT created_at FROM planner_items"), row_created);

  // A creation time given on the first write is kept in the row.
  PlannerItem dated = make_item("o2");
  dated.created_at = 1234;
  dated.owner_id = "account-C";
  ASSERT_TRUE(store::upsert_planner_item(db.conn(), dated, false));
  EXPECT_EQ(db.query_int("SELECT created_at FROM planner_items WHERE id = 'o2'"), 1234);
  EXPECT_EQ(db.query_text("SELECT owner_id FROM planner_items WHERE id = 'o2'"), "account-C");
}

TEST(Items, RoundTripAndFullTextRow) {
  TempDb db;
  PlannerItem it = make_item("r1", "سفر به شیراز");
  it.notes = "line\nnext";
  it.kind = models::PlannerItemKind::Trip;
  it.status = models::PlannerItemStatus::InProgress;
  it.scheduled_date = "2024-05-01";
  it.end_date = "2024-05-03";
  it.start_minute = 480;
  it.duration_minutes = 90;
  it.due_at = 1714000000000;
  it.reminder_at = 1713990000000;
  it.is_pinned = true;
  it.priority = 2;
  it.recurrence_rule = "FREQ=WEEKLY";
  it.sort_order = 2.5;
  it.completed_at = 7;
  auto written = store::upsert_planner_item(db.conn(), it, true);
  ASSERT_TRUE(written);
  auto listed = store::list_planner_items(db.conn());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front(), *written);
  EXPECT_EQ(db.query_text("SELECT item_id || '|' || title || '|' || notes FROM planner_items_fts"),
            "r1|سفر به شیراز|line\nnext");

  it.notes.reset();
  it.title = "Renamed";
  ASSERT_TRUE(store::upsert_planner_item(db.conn(), it, true));
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM planner_items_fts"), 1);
  EXPECT_EQ(db.query_text("SELECT title || '|' || notes || '|' || typeof(notes) FROM planner_items_fts"),
            "Renamed||text");
}

TEST(Items, ListReadsLenientlyAndFailsOnUnreadableRows) {
  TempDb db;
  ASSERT_TRUE(store::upsert_planner_item(db.conn(), make_item("a"), true));
  db.exec("UPDATE planner_items SET kind = 'EVENT', status = 'bogus', sort_order = 3");
  auto items = store::list_planner_items(db.conn());
  ASSERT_TRUE(items);
  EXPECT_EQ(items->front().kind, models::PlannerItemKind::Event);
  EXPECT_EQ(items->front().status, models::PlannerItemStatus::Todo);
  EXPECT_EQ(items->front().sort_order, 3.0);
  db.exec("UPDATE planner_items SET priority = 'high'");
  auto bad = store::list_planner_items(db.conn());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "database error: Invalid column type Text at index: 13, name: priority");
}

TEST(Items, ListOrder) {
  TempDb db;
  struct Spec {
    const char* id;
    bool pinned;
    std::optional<std::int32_t> start;
    double sort;
    std::int64_t created;
  };
  const Spec specs[] = {
      {"unpinned-none", false, std::nullopt, 0, 1},   {"unpinned-1439", false, 1439, 0, 1},
      {"unpinned-0", false, 0, 0, 1},                  {"pinned-none", true, std::nullopt, 0, 1},
      {"pinned-600-sort2", true, 600, 2, 1},           {"pinned-600-sort1-new", true, 600, 1, 20},
      {"pinned-600-sort1-old", true, 600, 1, 10},
  };
  for (const auto& s : specs) {
    PlannerItem it = make_item(s.id);
    it.is_pinned = s.pinned;
    it.start_minute = s.start;
    it.sort_order = s.sort;
    it.created_at = s.created;
    ASSERT_TRUE(store::upsert_planner_item(db.conn(), it, true));
  }
  ASSERT_TRUE(store::delete_planner_item(db.conn(), "unpinned-0", true));
  ASSERT_TRUE(store::upsert_planner_item(db.conn(), make_item("unpinned-0"), true));  // revived, start none now
  EXPECT_EQ(ids(*store::list_planner_items(db.conn())),
            (std::vector<std::string>{"pinned-600-sort1-old", "pinned-600-sort1-new", "pinned-600-sort2", "pinned-none",
                                      "unpinned-1439", "unpinned-none", "unpinned-0"}));
}

// Many items in scrambled key order: the list must match SQLite's own
// ORDER BY, with every record whole (the rows are reordered after reading),
// also when the store shrinks or grows between calls.
TEST(Items, ListOrderMatchesSqlOrderForManyRows) {
  TempDb db;
  std::map<std::string, PlannerItem> written;
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t mod) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % mod;
  };
  auto write = [&](int n) {
    for (int i = 0; i < n; ++i) {
      PlannerItem it = make_item(util::new_id(), "Item " + std::to_string(written.size()) + " of the week");
      it.is_pinned = next(5) == 0;
      if (next(3) != 0) it.start_minute = static_cast<std::int32_t>(next(4) * 360);
      it.sort_order = static_cast<double>(next(4)) / 2;
      it.created_at = 1000 + static_cast<std::int64_t>(written.size());  // unique: no ties
      if (next(2) == 0) it.notes = "notes " + std::to_string(i);
      auto r = store::upsert_planner_item(db.conn(), it, false);
      ASSERT_TRUE(r);
      written[it.id] = *r;
    }
  };
  auto check = [&] {
    std::vector<std::string> expected;
    auto stmt = db.conn().prepare(
        "SELECT id FROM planner_items WHERE deleted_at IS NULL "
        "ORDER BY is_pinned DESC, COALESCE(start_minute, 9999) ASC, sort_order ASC, created_at ASC");
    ASSERT_TRUE(stmt);
    while (*stmt->step()) expected.push_back(*stmt->text(0));
    auto items = store::list_planner_items(db.conn());
    ASSERT_TRUE(items);
    EXPECT_EQ(ids(*items), expected);
    for (const auto& it : *items) EXPECT_EQ(it, written.at(it.id)) << it.id;
  };
  write(300);
  check();
  for (int i = 0; i < 40; ++i) {
    const std::string id = std::next(written.begin(), static_cast<long>(next(written.size())))->first;
    ASSERT_TRUE(store::delete_planner_item(db.conn(), id, false));
    written.erase(id);
  }
  check();
  write(120);
  check();
}

TEST(Items, Search) {
  TempDb db;
  auto write = [&](const char* id, const char* title, std::optional<std::string> notes) {
    PlannerItem it = make_item(id, title);
    it.notes = std::move(notes);
    ASSERT_TRUE(store::upsert_planner_item(db.conn(), it, true));
    db.exec(std::string("UPDATE planner_items SET updated_at = ") + std::to_string(db.query_int("SELECT COUNT(*) FROM planner_items")) +
            " WHERE id = '" + id + "'");
  };
  write("t1", "Buy Milk", std::nullopt);
  write("t2", "Groceries", "eggs, MILK and bread");
  write("t3", "Call mom", std::nullopt);
  write("t4", "50% off", "coupon");
  write("t5", "deleted milk", std::nullopt);
  ASSERT_TRUE(store::delete_planner_item(db.conn(), "t5", true));

  struct Case {
    std::string query;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"  milk \t", {"t2", "t1"}},
      {"\u00a0milk\u3000", {"t2", "t1"}},
      {"mom", {"t3"}},
      {"0%", {"t4"}},
      {"M_lk", {"t2", "t1"}},
      {"nothing", {}},
      {"\u200cmilk", {}},  // a zero-width non-joiner is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(ids(*store::search_planner_items(db.conn(), c.query)), c.want) << c.query;
  // Only spaces: the whole list in list order.
  EXPECT_EQ(ids(*store::search_planner_items(db.conn(), "   ")), ids(*store::list_planner_items(db.conn())));
}

// The search gives what one LIKE scan over every live row gives, for short
// and long, common and rare, English and Persian queries, with its wildcards,
// whether the hits lie among the newest rows or only among older ones, few or
// many; with full-text rows out of step with their items and after the next
// open has put them back in step.
TEST(Items, SearchMatchesAScanOfEveryRow) {
  TempDb db;
  // 2 600 rows, row i written at time i + 1; older rows hold the rare texts.
  db.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2599) "
      "INSERT INTO planner_items (id, title, notes, created_at, updated_at, origin_device_id) "
      "SELECT 'n' || i, CASE WHEN i = 5 THEN 'Zebra crossing' WHEN i = 7 THEN '\u00c4rger im B\u00fcro' "
      "WHEN i = 9 THEN 'say \"hi\" now' WHEN i = 13 THEN 'Jo' WHEN i = 17 THEN 'Buy milk yJ' "
      "WHEN i = 21 THEN 'Order glue \u06af\u0698' WHEN i < 600 AND i % 50 = 0 THEN 'Quarterly Report ' || i "
      "WHEN i % 2 = 1 THEN 'Review chapter ' || i ELSE '\u0628\u0631\u0646\u0627\u0645\u0647\u200c\u0631\u06cc\u0632\u06cc ' || i END, "
      "CASE WHEN i = 15 THEN 'k' WHEN i = 19 THEN 'Pick up the parcel wf' "
      "WHEN i % 3 = 0 THEN 'Call Sara about the report' WHEN i % 3 = 1 THEN NULL "
      "WHEN i < 500 THEN '\u062e\u0631\u06cc\u062f \u0646\u0627\u0646 \u0648 \u0634\u06cc\u0631' "
      "ELSE '\u0646\u0627\u0646' END, i + 1, i + 1, 'd' FROM n");
  // 400 more rows, written after those but with older update times (some the
  // same as another row's), which many queries find only among older rows.
  db.exec(
      "WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k < 399) "
      "INSERT INTO planner_items (id, title, notes, created_at, updated_at, origin_device_id) "
      "SELECT 'm' || k, 'Memo ' || k, 'Sam about the draft', 1, (k * 7) % 600 + 1, 'd' FROM n");
  // The full-text rows of the older items are out of step with the items'
  // rowids, as after a renumbering VACUUM: some at another item's rowid, some
  // where there is no item. The VACUUM run here bumps the schema cookie as that
  // one did.
  db.exec("DELETE FROM planner_items_fts");
  db.exec("INSERT INTO planner_items_fts (rowid, item_id, title, notes) "
          "SELECT CASE WHEN rowid <= 600 THEN 601 - rowid WHEN rowid <= 700 THEN rowid + 10000 ELSE rowid END, "
          "id, title, COALESCE(notes, '') FROM planner_items");
  db.exec("VACUUM");
  // And through the write path: an edit, a new item and deletions.
  PlannerItem edited = make_item("n11", "Review chapter 11");
  edited.notes = "zebra notes";
  ASSERT_TRUE(store::upsert_planner_item(db.conn(), edited, true));
  ASSERT_TRUE(store::upsert_planner_item(db.conn(), make_item("new", "\u0698\u0627\u06a9\u062a"), true));
  ASSERT_TRUE(store::delete_planner_item(db.conn(), "n100", true));
  ASSERT_TRUE(store::delete_planner_item(db.conn(), "n4", true));

  auto scan = [&](const std::string& query) { return scan_ids(db.conn(), query); };
  const std::vector<std::string> queries = {
      // Hits among the newest rows.
      "r", "re", "Re", "rev", "REVIEW", "report", "\u0628", "\u0628\u0631", "\u0628\u0631\u0646",
      "\u0628\u0631\u0646\u0627\u0645\u0647\u200c", "\u0646\u0627\u0646",
      // Hits only among older rows, or none.
      "quarterly", "Quarterly r", "zebra", "ZE", "z", "\u062e", "\u062e\u0631", "\u062e\u0631\u06cc\u062f",
      "\u0634\u06cc\u0631", "\u0698", "\u0698\u0627\u06a9\u062a", "\u00e4rg", "\u00c4rg", "B\u00fcro",
      "\"hi\"", "\"", "y \"h", "x", "qz", "no match here", "ter 25",
      // Many hits (more than a tenth of the rows), all among older rows; and
      // a hundred or so.
      "Sam about", "the draft", "Memo 1", "emo 2",
      // One or two characters with no hit, or hits only in short texts or in
      // the last two characters of older ones, in either case.
      "zq", "\u0698\u067e", "\u067e", "jo", "JO", "j", "J", "k", "K", "yj", "YJ", "f", "wf", "WF", "l wf",
      "\u06af\u0698", "\u06af", "\u00c4", "\u00fc", "\u00e4",
      // Wildcards.
      "%", "_", "a%b", "R_v", "e_i", "Qu%rep", "zeb%", "z_b", "%%%",
  };
  auto check = [&](store::Connection& conn) { expect_search_is_scan(conn, queries); };
  check(db.conn());
  // The next open puts every full-text row at its item's rowid (and drops the
  // one of no item); the searches then take the index's rowids as the items'.
  auto reopened = store::open_database(db.db_path());
  ASSERT_TRUE(reopened);
  EXPECT_EQ(fts_rows_out_of_step(db), 0);
  check(*reopened);
  // The table holds hits of each kind the search handles differently.
  EXPECT_EQ(scan("r").size(), 100u);
  EXPECT_EQ(scan("zebra"), (std::vector<std::string>{"n11", "n5"}));
  EXPECT_EQ(scan("\u062e\u0631").size(), 100u);
  EXPECT_EQ(scan("\u00c4rg"), std::vector<std::string>{"n7"});
  EXPECT_TRUE(scan("\u00e4rg").empty());
  EXPECT_EQ(scan("j"), (std::vector<std::string>{"n17", "n13"}));
  EXPECT_EQ(scan("jo"), std::vector<std::string>{"n13"});
  EXPECT_EQ(scan("k"), (std::vector<std::string>{"n19", "n17", "n15"}));
  EXPECT_EQ(scan("wf"), std::vector<std::string>{"n19"});
  EXPECT_EQ(scan("\u06af\u0698"), std::vector<std::string>{"n21"});
  EXPECT_TRUE(scan("zq").empty());
  EXPECT_EQ(scan("Sam about").size(), 100u);
  EXPECT_EQ(scan("Memo 1").size(), 100u);
}

namespace {

// Another program writing the same file: a plain SQLite connection that knows
// nothing of the store.
class OtherProgram {
 public:
  explicit OtherProgram(const std::filesystem::path& path) {
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db_, 5000);
  }
  ~OtherProgram() { sqlite3_close(db_); }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;
  void exec(const std::string& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << sql << ": " << (error ? error : "");
    sqlite3_free(error);
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace

// Rows that another program inserts, renames, replaces or deletes are found
// (or no longer found) as a scan finds them, by the program's open connection
// and after a reopen; and an item the user adds after another program deleted
// the item with the highest rowid is found, and every one after it.
TEST(Items, SearchFindsWhatAnotherProgramWrote) {
  TempDb db;
  // 2 100 older rows, so that the outside rows are not among the newest the
  // search reads first.
  db.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2099) "
      "INSERT INTO planner_items (id, title, notes, created_at, updated_at, origin_device_id) "
      "SELECT 'n' || i, 'Review chapter ' || i, CASE WHEN i % 3 = 0 THEN 'Call Sara' END, i + 10, i + 10, 'd' FROM n");
  OtherProgram other(db.db_path());
  const std::vector<std::string> queries = {"zebra", "ZEB", "okapi", "ka", "yak", "Ya", "\u06af\u0648\u0631\u062e\u0631",
                                            "\u06af\u0648", "chapter 7", "7", "Sara", "gnu", "gn", "lynx", "ynx"};
  struct Step {
    const char* what;
    std::string sql;  // by the other program; empty: by the user, through the store
    std::vector<PlannerItem> user_items;
  };
  const std::vector<Step> steps = {
      {"insert", "INSERT INTO planner_items (id, title, notes, created_at, updated_at, origin_device_id) VALUES "
                 "('o1', 'Outside zebra', NULL, 1, 1, 'x'), ('o2', 'Note', '\u06af\u0648\u0631\u062e\u0631', 2, 2, 'x'), "
                 "('o3', 'Last zebra', NULL, 3, 3, 'x')",
       {}},
      {"rename", "UPDATE planner_items SET title = 'Renamed okapi', notes = 'gnu' WHERE id = 'n5'", {}},
      {"delete the highest rowid", "DELETE FROM planner_items WHERE rowid = (SELECT MAX(rowid) FROM planner_items)", {}},
      {"the user adds after it", "", {make_item("u1", "Fresh yak"), make_item("u2", "Second yak")}},
      {"replace", "REPLACE INTO planner_items (id, title, created_at, updated_at, origin_device_id) "
                  "VALUES ('n7', 'Replaced lynx', 3, 3, 'x')",
       {}},
      {"soft delete", "UPDATE planner_items SET deleted_at = 5 WHERE id = 'o1'", {}},
      {"hard delete", "DELETE FROM planner_items WHERE id = 'n5'", {}},
      {"the user adds more", "", {make_item("u3", "Third yak zebra")}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (!step.sql.empty()) other.exec(step.sql);
    for (const auto& item : step.user_items) ASSERT_TRUE(store::upsert_planner_item(db.conn(), item, true));
    expect_search_is_scan(db.conn(), queries);
  }
  EXPECT_EQ(ids(*store::search_planner_items(db.conn(), "yak")), (std::vector<std::string>{"u3", "u2", "u1"}));
  EXPECT_EQ(ids(*store::search_planner_items(db.conn(), "lynx")), std::vector<std::string>{"n7"});
  EXPECT_EQ(ids(*store::search_planner_items(db.conn(), "\u06af\u0648")), std::vector<std::string>{"o2"});
  // Every live item has its row at its rowid. (A REPLACE leaves the row of the
  // item it replaced at a rowid no item holds: no search reads it, and the
  // next item there replaces it.)
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM planner_items p WHERE deleted_at IS NULL AND NOT EXISTS "
                         "(SELECT 1 FROM planner_items_fts f WHERE f.rowid = p.rowid AND f.item_id = p.id "
                         "AND f.title = p.title AND f.notes = COALESCE(p.notes, ''))"),
            0);
  auto reopened = store::open_database(db.db_path());
  ASSERT_TRUE(reopened);
  expect_search_is_scan(*reopened, queries);
}

// A file whose full-text table cannot stand for its items: one from before
// trigrams (word tokens), one from before the triggers that keep the table in
// step (rows written by another program are missing), each with the record
// an earlier build kept; and this build's own. Damaged, it is opened read
// only, without its migration: every query, of one or two characters too,
// gives what a scan gives, and nothing is written.
TEST(Items, SearchOfADamagedFileIsAScan) {
  struct Case {
    const char* name;
    const char* older_table;  // the file's full-text table before the damage; none: this build's
  };
  const Case cases[] = {
      {"word tokens", "CREATE VIRTUAL TABLE planner_items_fts USING fts5(item_id UNINDEXED, title, notes)"},
      {"trigrams without triggers",
       "CREATE VIRTUAL TABLE planner_items_fts USING fts5(item_id UNINDEXED, title, notes, tokenize='trigram')"},
      {"this build's", nullptr},
  };
  const std::vector<std::string> queries = {"r", "ap", "hapt", "ter 1", "Sara", "ara", "mis", "missing row", "zz"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    telvo::testing::TempDir dir;
    const auto path = dir.path() / "telvo.db";
    std::int64_t offset = 0;
    {
      auto conn = store::open_database(path);
      ASSERT_TRUE(conn);
      ASSERT_TRUE(conn->execute_batch(
          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2099) "
          "INSERT INTO planner_items (id, title, notes, created_at, updated_at, origin_device_id) "
          "SELECT 'n' || i, 'Review chapter ' || i, CASE WHEN i % 3 = 0 THEN 'Call Sara' END, i + 10, i + 10, 'd' "
          "FROM n; CREATE INDEX spare ON planner_items(priority, title);"));
      if (c.older_table) {
        ASSERT_TRUE(conn->execute_batch(
            std::string("DROP TRIGGER IF EXISTS planner_items_fts_insert; DROP TRIGGER IF EXISTS planner_items_fts_update; "
                        "DROP TRIGGER IF EXISTS planner_items_fts_delete; DROP TABLE planner_items_fts; ") +
            c.older_table +
            "; INSERT INTO planner_items_fts (rowid, item_id, title, notes) "
            "SELECT rowid, id, title, COALESCE(notes, '') FROM planner_items; "
            "INSERT OR REPLACE INTO items_fts_alignment (id, schema_version) "
            "SELECT 1, schema_version FROM pragma_schema_version;"));
      }
      // A row the full-text table never heard of, as another program writes one.
      ASSERT_TRUE(conn->execute_batch(
          "INSERT INTO planner_items (id, title, created_at, updated_at, origin_device_id) "
          "VALUES ('m', 'A missing row', 1, 1, 'x');"));
      auto stmt = conn->prepare("SELECT (rootpage - 1) * (SELECT page_size FROM pragma_page_size) FROM sqlite_master "
                                "WHERE name = 'spare'");
      ASSERT_TRUE(stmt && *stmt->step());
      offset = *stmt->i64(0);
    }
    // Noise over an index the search does not read.
    ASSERT_TRUE(test::overwrite_with_noise(path, offset, 64));
    auto damaged = store::open_database(path);
    ASSERT_TRUE(damaged);
    ASSERT_TRUE(damaged->damage());
    expect_search_is_scan(*damaged, queries);
    EXPECT_EQ(ids(*store::search_planner_items(*damaged, "missing")), std::vector<std::string>{"m"});
  }
}

// A query of one or two characters with no hit, or with hits only in old
// rows, reads the newest rows and a few index entries, not every row.
TEST(Items, ShortSearchReadsFewRows) {
  TempDb db;
  db.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999) "
      "INSERT INTO planner_items (id, title, notes, created_at, updated_at, origin_device_id) "
      "SELECT 'n' || i, CASE WHEN i = 3 THEN 'Jo' WHEN i % 2 THEN 'Review chapter ' || i "
      "ELSE '\u0628\u0631\u0646\u0627\u0645\u0647\u200c\u0631\u06cc\u0632\u06cc ' || i END, "
      "CASE WHEN i = 8 THEN 'Order glue \u06af\u0698' WHEN i % 3 = 0 THEN 'Call Sara about the report' END, "
      "i + 1, i + 1, 'd' FROM n");
  // Written past the store, as another program would: the next open brings
  // their full-text rows in step.
  ASSERT_TRUE(store::migrate_and_seed(db.conn()));
  ASSERT_EQ(db.query_int("SELECT COUNT(*) FROM items_fts_dirty"), 0);
  // Virtual machine steps: they grow with the rows a statement reads.
  auto steps = [&](auto&& run) {
    std::int64_t n = 0;
    sqlite3_progress_handler(
        db.conn().handle(), 100, [](void* p) { return ++*static_cast<std::int64_t*>(p), 0; }, &n);
    run();
    sqlite3_progress_handler(db.conn().handle(), 0, nullptr, nullptr);
    return n;
  };
  const std::int64_t scan = steps([&] {
    db.query_int("SELECT COUNT(*) FROM planner_items NOT INDEXED WHERE deleted_at IS NULL AND "
                 "(title LIKE '%zq%' OR COALESCE(notes, '') LIKE '%zq%')");
  });
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"zq", {}}, {"x", {}}, {"\u0698\u067e", {}}, {"J", {"n3"}}, {"\u0698", {"n8"}}, {"E\u06af", {}},
  };
  for (const auto& [query, hits] : cases) {
    std::vector<std::string> got;
    const std::int64_t search = steps([&] {
      auto r = store::search_planner_items(db.conn(), query);
      ASSERT_TRUE(r) << query;
      got = ids(*r);
    });
    EXPECT_EQ(got, hits) << query;
    EXPECT_LT(search * 2, scan) << query << ": " << search << " steps, a scan takes " << scan;
  }
}

TEST(Items, SearchCapsAt100ButAnEmptyQueryDoesNot) {
  TempDb db;
  for (int i = 0; i < 130; ++i) ASSERT_TRUE(store::upsert_planner_item(db.conn(), make_item("n" + std::to_string(i)), true));
  EXPECT_EQ(store::search_planner_items(db.conn(), "%")->size(), 100u);
  EXPECT_EQ(store::search_planner_items(db.conn(), " ")->size(), 130u);
  EXPECT_EQ(store::list_planner_items(db.conn())->size(), 130u);
}

TEST(Items, ForeignKeyFailureWritesNothing) {
  TempDb db;
  db.set_sync(true);
  PlannerItem it = make_item("fk");
  it.goal_id = "no-such-goal";
  auto r = store::upsert_planner_item(db.conn(), it, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "database error: FOREIGN KEY constraint failed");
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM planner_items"), 0);
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM planner_items_fts"), 0);
  EXPECT_EQ(*store::count_outbox_ops(db.conn()), 0);
}

// A failure after the row was written (here: the outbox refuses the op) must
// not leave a PENDING_PUSH row that is never queued.
TEST(Items, WritesAreAllOrNothing) {
  TempDb db;
  ASSERT_TRUE(store::upsert_planner_item(db.conn(), make_item("kept", "Before"), true));
  db.set_sync(true);
  db.exec("CREATE TRIGGER outbox_full BEFORE INSERT ON sync_outbox BEGIN SELECT RAISE(ABORT, 'outbox full'); END");

  auto up = store::upsert_planner_item(db.conn(), make_item("new", "New"), true);
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error().to_string(), "database error: outbox full");
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM planner_items WHERE id = 'new'"), 0);
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM planner_items_fts WHERE item_id = 'new'"), 0);

  auto edit = store::upsert_planner_item(db.conn(), make_item("kept", "After"), true);
  ASSERT_FALSE(edit);
  EXPECT_EQ(db.query_text("SELECT title || '|' || version FROM planner_items WHERE id = 'kept'"), "Before|1");
  EXPECT_EQ(db.query_text("SELECT title FROM planner_items_fts WHERE item_id = 'kept'"), "Before");

  ASSERT_FALSE(store::delete_planner_item(db.conn(), "kept", true));
  EXPECT_EQ(db.query_int("SELECT deleted_at IS NULL FROM planner_items WHERE id = 'kept'"), 1);
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM planner_items_fts WHERE item_id = 'kept'"), 1);

  // Remote writes queue nothing and so still go through.
  ASSERT_TRUE(store::upsert_planner_item(db.conn(), make_item("remote"), false));
  EXPECT_EQ(sqlite3_get_autocommit(db.conn().handle()), 1);
}

TEST(Items, MissingSyncRowFailsBeforeWriting) {
  TempDb db;
  db.exec("DELETE FROM sync_state_meta");
  auto r = store::upsert_planner_item(db.conn(), make_item("x"), false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "database error: Query returned no rows");
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM planner_items"), 0);
}

// ---- batch write -----------------------------------------------------------------

namespace {

std::vector<std::pair<std::string, std::string>> fts_rows(TempDb& db) {
  std::vector<std::pair<std::string, std::string>> out;
  auto stmt = db.conn().prepare("SELECT item_id, title FROM planner_items_fts ORDER BY item_id");
  while (*stmt->step()) out.emplace_back(*stmt->text(0), *stmt->text(1));
  return out;
}

}  // namespace

TEST(ItemsBatch, StoresEveryItemAndSkipsOnlyTheBadOne) {
  for (const bool in_caller_transaction : {false, true}) {
    SCOPED_TRACE(in_caller_transaction);
    TempDb db;
    db.set_sync(true, "acct");
    ASSERT_TRUE(store::upsert_planner_item(db.conn(), make_item("kept", "Old title"), true));
    std::vector<PlannerItem> items = {make_item("a", "First"), make_item("bad", "Names no goal"),
                                      make_item("kept", "New title"), make_item("c", "Last")};
    items[1].goal_id = "no-such-goal";
    if (in_caller_transaction) db.exec("BEGIN");
    auto report = store::upsert_planner_items_batch(db.conn(), items, true);
    if (in_caller_transaction) db.exec("COMMIT");
    ASSERT_TRUE(report) << report.error().to_string();
    EXPECT_EQ(report->stored, 3);
    EXPECT_EQ(report->failed, 1);
    ASSERT_TRUE(report->first_error.has_value());
    EXPECT_EQ(report->first_error->kind(), ApiError::Kind::Db);

    EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM planner_items WHERE id = 'bad'"), 0);
    EXPECT_EQ(row_of(db, "a").version, 1);
    EXPECT_EQ(row_of(db, "kept").version, 2);  // an existing row is updated, not inserted again
    EXPECT_EQ((fts_rows(db)), (std::vector<std::pair<std::string, std::string>>{
                                  {"a", "First"}, {"c", "Last"}, {"kept", "New title"}}));
    // One op per stored write (the first write of "kept" included), none for the bad one.
    EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM sync_outbox"), 4);
    EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM sync_outbox WHERE entity_id = 'bad'"), 0);
    EXPECT_EQ(db.query_int("SELECT base_version FROM sync_outbox WHERE entity_id = 'kept' ORDER BY rowid DESC"), 1);
  }
}

TEST(ItemsBatch, CleanBatchEmptyBatchAndTheCallersRollback) {
  TempDb db;
  std::vector<PlannerItem> items;
  for (int i = 0; i < 50; ++i) items.push_back(make_item("i" + std::to_string(i), "T" + std::to_string(i)));
  auto empty = store::upsert_planner_items_batch(db.conn(), {}, true);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->stored, 0);

  // Inside a caller's transaction the batch is part of it.
  db.exec("BEGIN");
  auto report = store::upsert_planner_items_batch(db.conn(), items, false);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->stored, 50);
  EXPECT_EQ(report->failed, 0);
  EXPECT_FALSE(report->first_error.has_value());
  db.exec("ROLLBACK");
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM planner_items"), 0);

  ASSERT_TRUE(store::upsert_planner_items_batch(db.conn(), items, false));
  EXPECT_EQ(sqlite3_get_autocommit(db.conn().handle()), 1);  // its own transaction is closed
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM planner_items WHERE sync_state = 'SYNCED'"), 50);
  EXPECT_EQ(fts_rows(db).size(), 50u);
}

// A database that fills up mid-batch (max_page_count fails a write with the
// same "database or disk is full" as a full disk) fails the whole batch and
// stores none of it: neither on the first pass nor on the item-by-item redo
// that an item bad in itself starts.
TEST(ItemsBatch, FullDatabaseStoresNothingOfTheBatch) {
  for (const bool with_bad_item : {false, true}) {
    SCOPED_TRACE(with_bad_item);
    TempDb db;
    db.set_sync(true, "acct");
    ASSERT_TRUE(store::upsert_planner_item(db.conn(), make_item("before", "Stored before"), true));
    std::vector<PlannerItem> items;
    if (with_bad_item) {
      items.push_back(make_item("bad", "Names no goal"));
      items.back().goal_id = "no-such-goal";
    }
    for (int i = 0; i < 600; ++i) {
      items.push_back(make_item("n" + std::to_string(i), "Imported " + std::to_string(i)));
      items.back().notes = std::string(400, 'x');
    }
    const std::int64_t pages = db.query_int("PRAGMA page_count");
    db.exec("PRAGMA max_page_count = " + std::to_string(pages + 40));

    auto report = store::upsert_planner_items_batch(db.conn(), items, true);
    ASSERT_FALSE(report) << report->stored << " stored, " << report->failed << " failed";
    EXPECT_EQ(report.error().to_string(), "database error: database or disk is full");
    EXPECT_EQ(sqlite3_get_autocommit(db.conn().handle()), 1);
    EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM planner_items"), 1);
    EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM planner_items_fts"), 1);
    EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM sync_outbox WHERE entity_id <> 'before'"), 0);

    // With room again the same batch lands whole (less the bad item).
    db.exec("PRAGMA max_page_count = 1073741823");
    report = store::upsert_planner_items_batch(db.conn(), items, true);
    ASSERT_TRUE(report) << report.error().to_string();
    EXPECT_EQ(report->stored, 600);
    EXPECT_EQ(report->failed, with_bad_item ? 1 : 0);
    EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM sync_outbox"), 601);
  }
}

// Without a renumbering the full-text rows take their items' rowids, in a
// batch as in single writes, over rows deleted before it.
TEST(ItemsBatch, FullTextRowsShareTheItemRowids) {
  TempDb db;
  for (const char* id : {"a", "b"}) ASSERT_TRUE(store::upsert_planner_item(db.conn(), make_item(id, id), false));
  ASSERT_TRUE(store::delete_planner_item(db.conn(), "b", false));
  std::vector<PlannerItem> items;
  for (int i = 0; i < 20; ++i) items.push_back(make_item("n" + std::to_string(i), "T" + std::to_string(i)));
  items.push_back(make_item("b", "b again"));
  ASSERT_TRUE(store::upsert_planner_items_batch(db.conn(), items, false));
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM planner_items_fts"), 22);
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM planner_items i JOIN planner_items_fts f ON f.rowid = i.rowid "
                         "WHERE f.item_id = i.id"),
            22);
}

// A batch reads the sync row once; when it cannot, each write fails on it as
// it would alone, and nothing is stored.
TEST(ItemsBatch, MissingSyncRowFailsEveryItem) {
  TempDb db;
  db.exec("DELETE FROM sync_state_meta");
  const std::vector<PlannerItem> items = {make_item("a", "A"), make_item("b", "B")};
  auto report = store::upsert_planner_items_batch(db.conn(), items, false);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->stored, 0);
  EXPECT_EQ(report->failed, 2);
  ASSERT_TRUE(report->first_error.has_value());
  EXPECT_EQ(report->first_error->to_string(), "database error: Query returned no rows");
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM planner_items"), 0);
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM planner_items_fts"), 0);
}
