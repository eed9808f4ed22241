// Calendar export and import through the desktop's file prompts.

#include "ui/jobs/calendar_files.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include <telvo/store/items.hpp>
#include <telvo/util.hpp>

#include "ui/app_view.hpp"
#include "ui/jobs/store_write.hpp"
#include "ui/new_item.hpp"

namespace telvo {

namespace {

// Writes the plan to an .ics file and brings events from one back in as items. Both directions
// begin with a file prompt that answers later through a callback. Export builds its text before
// prompting and writes it in the callback. Import passes the chosen path to a background job that
// reads, checks, parses and stores the file; its report then returns to the view, which reloads
// and shows a toast.
struct Texts {
  const char* prompt_en;
  const char* prompt_fa;
  const char* imported_en;
  const char* imported_fa;
  const char* not_stored_en;
  const char* not_stored_fa;
  const char* exported_en;
  const char* exported_fa;
};

// Filled by position, so the order must follow the fields of Texts. The {} texts go through
// fmt::runtime, which is not checked at compile time: each language must keep a placeholder that
// fits the one argument passed.
constexpr Texts kTexts{
    "Choose Calendar File (.ics)",
    "انتخاب فایل تقویم (.ics)",
    "Imported {} events from .ics",
    "{} رویداد از فایل .ics وارد شد",
    " ({} could not be stored)",
    " ({} رویداد ذخیره نشد)",
    "Exported calendar to {}",
    "تقویم در {} ذخیره شد",
};

ApiError io_error(int code, std::string message) { return ApiError::io(code, std::move(message)); }

}  // namespace

namespace jobs {

Result<std::string> read_calendar_file(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code overload reports a missing or unreadable path as a value instead of throwing.
  // The size is needed before opening so that the limit applies before any memory is set aside.
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return fail(io_error(ec.value(), fmt::format("{}: {}", path.string(), ec.message())));
  // A file of exactly 20 MB (20971520 bytes) still passes; one byte more is refused.
  if (size > kMaxCalendarFileBytes) {
    return fail(io_error(EFBIG, fmt::format("{}: the file is larger than {} MB", path.string(),
                                            kMaxCalendarFileBytes / (1024 * 1024))));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(io_error(errno, fmt::format("{}: {}", path.string(), std::strerror(errno))));
  // One read of the size asked for; whatever the file holds by then (it may
  // have grown or shrunk) is read to its end.
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // gcount is what really arrived. If the file shrank from 100 bytes to 80 after the size check,
  // this drops the 20 zero bytes left at the end.
  text.resize(static_cast<std::size_t>(in.gcount()));
  // A read that falls short sets eof and fail, so a good stream means the full size was read and
  // more may follow. The append then picks up anything added since the size check.
  if (!in.bad() && in.good()) {
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (in.bad()) return fail(io_error(EIO, fmt::format("{}: read failed", path.string())));
  // A fold may split a character, so the bytes are unfolded before they are decoded.
  text = ics::unfold(text);
  if (!util::is_valid_utf8(text)) return fail(io_error(EILSEQ, "stream did not contain valid UTF-8"));
  return text;
}

Result<void> write_calendar_file(const std::filesystem::path& path, const std::string& text) {
  // Truncation replaces what the chosen file held before, and binary mode keeps the line endings
  // as the exporter made them.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return fail(io_error(errno, fmt::format("{}: {}", path.string(), std::strerror(errno))));
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Flushed before the check, because an error on buffered bytes would otherwise surface only in
  // the destructor, which cannot report it.
  out.flush();
  if (!out) return fail(io_error(EIO, fmt::format("{}: write failed", path.string())));
  return {};
}

std::vector<models::PlannerItem> imported_items(const std::vector<ics::IcsEvent>& events,
                                                const std::optional<std::string>& owner_id, std::size_t item_count,
                                                std::int64_t now_ms) {
  std::vector<models::PlannerItem> out;
  out.reserve(events.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    const ics::IcsEvent& e = events[i];
    // The position continues after the existing items: with 10 in the list, three events get 10,
    // 11 and 12.
    models::PlannerItem item = new_local_item(util::new_id(), e.title, owner_id, item_count + i, now_ms);
    item.notes = e.notes;
    item.kind = models::PlannerItemKind::Event;
    item.scheduled_date = e.date;
    item.start_minute = e.start_minute;
    item.duration_minutes = e.duration_minutes;
    item.is_pinned = false;
    item.priority = 1;
    out.push_back(std::move(item));
  }
  return out;
}

Result<ImportReport> import_calendar_file(const std::filesystem::path& path, const DbHandle& db,
                                          const std::optional<std::string>& owner_id, std::size_t item_count) {
  auto text = read_calendar_file(path);
  if (!text) return fail(text.error());
  // Expects folds already undone, which read_calendar_file has done; raw file text must not be
  // passed here.
  const std::vector<ics::IcsEvent> events = ics::import_unfolded(*text);
  text->clear();
  // A file without events is a success with zero counts, and the store is not touched.
  if (events.empty()) return ImportReport{};
  const std::vector<models::PlannerItem> items = imported_items(events, owner_id, item_count, util::now_ms());
  // One transaction for the whole import; a bad event is skipped and the rest land.
  auto stored = write_store(db, [&](store::Connection& conn) {
    return store::upsert_planner_items_batch(conn, items, true);
  });
  // This is a failure of the whole write, and no report is made. Single events that failed arrive
  // in `stored` as a count plus the first error, and only that first one is logged.
  if (!stored) return fail(stored.error());
  if (stored->first_error) log_failed_write("Storing an imported event", *stored->first_error);
  return ImportReport{stored->stored, stored->failed};
}

std::string import_toast(const ImportReport& report, bool english) {
  std::string text = fmt::format(fmt::runtime(english ? kTexts.imported_en : kTexts.imported_fa), report.stored);
  // With 3 stored and 2 failed the toast reads "Imported 3 events from .ics (2 could not be
  // stored)".
  if (report.failed > 0) {
    text += fmt::format(fmt::runtime(english ? kTexts.not_stored_en : kTexts.not_stored_fa), report.failed);
  }
  return text;
}

std::string export_toast(const std::filesystem::path& path, bool english) {
  return fmt::format(fmt::runtime(english ? kTexts.exported_en : kTexts.exported_fa), path.string());
}

}  // namespace jobs

void TelvoAppView::export_ics(Cx& cx) {
  // Taken before the prompt opens, so the file shows the plan as it was when the export was asked
  // for, however long the prompt stays open.
  std::string text = ics::export_ics(items, settings.workday_start_hour);
  const bool en = english();
  auto view = cx.weak_entity();
  cx.app().prompt_for_new_path(
      paths.data_dir.string(), jobs::kExportFileName,
      [text = std::move(text), en, view](engine::PathAnswer answer, engine::App& app) {
        // The answer has three outcomes: an error, no path (cancelled) or a path. Hence the double
        // dereference below, once for the result and once for the optional.
        if (answer && !*answer) return;  // cancelled
        std::string toast;
        if (!answer) {
          toast = answer.error();
        } else if (auto written = jobs::write_calendar_file(**answer, text); !written) {
          toast = written.error().display();
        } else {
          toast = jobs::export_toast(**answer, en);
        }
        view.update(app, [&](TelvoAppView& v, Cx& c) { v.show_toast(std::move(toast), c); });
      });
}

void TelvoAppView::import_ics(bool english_texts, Cx& cx) {
  engine::PathPromptOptions options;
  options.files = true;
  options.directories = false;
  options.multiple = false;
  options.prompt = english_texts ? kTexts.prompt_en : kTexts.prompt_fa;
  auto view = cx.weak_entity();
  cx.app().prompt_for_paths(options, [english_texts, view](engine::PathsAnswer answer, engine::App& app) {
    if (answer && (!*answer || (*answer)->empty())) return;  // cancelled
    view.update(app, [&](TelvoAppView& v, Cx& c) {
      if (!answer) {
        v.show_toast(answer.error(), c);
        return;
      }
      // front() is valid because an empty list has already returned above.
      v.import_ics_from_path((*answer)->front(), english_texts, c);
    });
  });
}

void TelvoAppView::import_ics_from_path(std::string path, bool english_texts, Cx& cx) {
  std::optional<std::string> owner;
  if (session) owner = session->user.id;
  // Read, parse and store off the UI thread: a large file never freezes the window.
  cx.background(
        [path = std::move(path), db = db, owner = std::move(owner), count = items.size()] {
          return jobs::import_calendar_file(path, db, owner, count);
        },
        [english_texts](TelvoAppView& v, Result<jobs::ImportReport> report, Cx& c) {
          if (!report) {
            jobs::log_failed_write("Calendar import", report.error());
            v.show_toast(report.error().display(), c);
            return;
          }
          // Runs only on success, to bring the new items from the store into the view's lists.
          v.reload();
          v.show_toast(jobs::import_toast(*report, english_texts), c);
        })
      .detach();
}

}  // namespace telvo
