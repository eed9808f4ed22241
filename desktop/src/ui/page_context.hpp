#pragma once

// What every page render reads once per frame instead of recomputing it: the
// palette, the language with its digits and calendar, today and the week start;
// plus the one-line click helper that page renders attach listeners with.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <engine/element.hpp>
#include <engine/window.hpp>

#include "ui/i18n.hpp"
#include "ui/theme.hpp"

namespace telvo {

// One visible text in its two languages; each page keeps a table of them.
struct Text {
  std::string_view fa;
  std::string_view en;
};

struct PageContext {
  theme::ThemePalette palette;
  bool english = false;
  bool latin = false;      // Latin digits
  bool gregorian = false;  // Gregorian calendar shown
  std::string today;       // ISO date
  std::uint8_t week_start_day = 6;

  // The text of the active language.
  std::string_view tr(std::string_view fa, std::string_view en) const { return english ? en : fa; }
  std::string_view tr(const Text& t) const { return tr(t.fa, t.en); }
  // A count in the active digits.
  std::string count(std::uint64_t n) const { return i18n::format_count(n, latin); }
  std::string signed_count(std::int32_t n) const { return i18n::format_signed_count(n, latin); }
  // Persian text handed to the renderer starts with the right-to-left mark.
  std::string rtl(std::string_view text) const { return i18n::with_rtl_mark(text, !english); }
  // A text of the active language with Latin fragments (".ics"): in Persian a
  // right-to-left paragraph in which they keep their order.
  std::string mixed(const Text& t) const { return english ? std::string(t.en) : i18n::rtl_paragraph(t.fa); }
  engine::Rgba color(const theme::Rgba& c) const { return {c.r, c.g, c.b, c.a}; }

  // Everything above, for the key of an element made again only when what it
  // shows changed (engine::Element::memo). The palette follows from its
  // accent, style and darkness.
  std::uint64_t memo_seed() const {
    std::uint64_t h = memo_mix(0x7e1f0ULL, static_cast<std::uint64_t>(palette.accent_preset) |
                                                static_cast<std::uint64_t>(palette.style) << 8 |
                                                static_cast<std::uint64_t>(palette.is_dark) << 16 |
                                                static_cast<std::uint64_t>(english) << 17 |
                                                static_cast<std::uint64_t>(latin) << 18 |
                                                static_cast<std::uint64_t>(gregorian) << 19 |
                                                static_cast<std::uint64_t>(week_start_day) << 24);
    return memo_mix(h, today);
  }
  static std::uint64_t memo_mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h *= 0xbf58476d1ce4e5b9ULL;
    return h ^ (h >> 31);
  }
  static std::uint64_t memo_mix(std::uint64_t h, std::string_view v) {
    return memo_mix(memo_mix(h, std::hash<std::string_view>{}(v)), v.size());
  }
};

// The text of the active language, as an element takes it.
inline std::string tr(const PageContext& ctx, const Text& t) { return std::string(ctx.tr(t)); }

// Attaches a click listener to `element`, which gets `id`: `fn(view, window, cx)`
// runs in one update of the view. Listeners capture ids and values, never positions.
template <class View, class F>
engine::Element& on_click_id(engine::Element& element, std::string id, engine::Context<View>& cx, F&& fn) {
  element.id(std::move(id)).cursor_pointer().on_click(cx.template listener<engine::ClickEvent>(
      [fn = std::forward<F>(fn)](View& v, const engine::ClickEvent&, engine::Window& w, engine::Context<View>& c) {
        fn(v, w, c);
      }));
  return element;
}

}  // namespace telvo
