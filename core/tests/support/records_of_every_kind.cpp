/*
 * Fills a database through the store's own upserts, so versions and queued ops arise as they do
 * for a user's edits. Parents are written before the rows that point at them: the goal before its
 * step, the board before its column. The caller must already have written the item, or the subtask
 * is refused by the foreign key. A failed write is reported by must, and the remaining writes are
 * still tried.
 */
#include "records_of_every_kind.hpp"

#include <telvo/store/boards.hpp>
#include <telvo/store/busy_days.hpp>
#include <telvo/store/daily_blocks.hpp>
#include <telvo/store/goals.hpp>
#include <telvo/store/subtasks.hpp>

#include "result_helpers.hpp"

namespace telvo::testing {

void write_records_of_every_kind(store::Connection& c, const std::string& item_id, const std::string& tag,
                                 const std::string& busy_date) {
  models::ItemSubtask sub;
  sub.id = "sub-" + tag;
  sub.item_id = item_id;
  sub.title = "Sub";
  must(store::upsert_item_subtask(c, sub, true));
  models::Goal goal;
  goal.id = "goal-" + tag;
  goal.title = "Goal";
  must(store::upsert_goal(c, goal, true));
  models::GoalStep step;
  step.id = "step-" + tag;
  step.goal_id = goal.id;
  step.title = "Step";
  must(store::upsert_goal_step(c, step, true));
  models::Board board;
  board.id = "board-" + tag;
  board.title = "Board";
  must(store::upsert_board(c, board, true));
  models::BoardColumn column;
  column.id = "column-" + tag;
  column.board_id = board.id;
  column.title = "Col";
  must(store::upsert_board_column(c, column, true));
  models::DailyTimeBlock block;
  block.id = "block-" + tag;
  block.title = "Work";
  block.weekdays = {1};
  block.start_minute = 540;
  block.end_minute = 600;
  must(store::upsert_daily_block(c, block, true));
  models::BusyDay day;
  day.id = "busy-" + tag;
  day.date = busy_date;
  must(store::upsert_busy_day(c, day, true));
}

}  // namespace telvo::testing
