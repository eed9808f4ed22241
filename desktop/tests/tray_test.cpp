// The tray item's values without a bus: command channel, icon pixmap, title and menu.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRgba64>

#include "png_fixtures.hpp"
#include "tray.hpp"

namespace telvo::tray {
namespace {

using test::encode_png;

TEST(TrayCommandChannel, CommandsArriveInOrderAndSendersMayBeCopied) {
  auto [sender, receiver] = command_channel();
  // A copy feeds the same queue. Sending alternately through both shows that the order is that of
  // the calls, not grouped by sender.
  CommandSender copy = sender;
  EXPECT_TRUE(sender.send(TrayCommand::Open));
  EXPECT_TRUE(copy.send(TrayCommand::SyncNow));
  EXPECT_TRUE(sender.send(TrayCommand::Assistant));
  EXPECT_EQ(receiver.try_recv(), TrayCommand::Open);
  EXPECT_EQ(receiver.try_recv(), TrayCommand::SyncNow);
  EXPECT_EQ(receiver.try_recv(), TrayCommand::Assistant);
  // Both senders are still alive at this point, so a drained queue reports Empty.
  EXPECT_EQ(receiver.try_recv(), std::unexpected(CommandReceiver::RecvError::Empty));
  // Pins the numeric value, so inserting or reordering enumerators before Quit fails here.
  EXPECT_EQ(static_cast<int>(TrayCommand::Quit), 5);
}

TEST(TrayCommandChannel, ClosesOnlyAfterTheLastSenderAndTheQueueAreGone) {
  auto channel = command_channel();
  CommandReceiver receiver = std::move(channel.second);
  {
    // Moved out of the pair so that no sender outlives the inner block. One left behind in
    // channel.first would keep the channel open.
    CommandSender sender = std::move(channel.first);
    CommandSender copy = sender;
    sender.send(TrayCommand::Quit);
  }
  // The command sent before the senders went away is still delivered. Closed is reported only once
  // the queue has run dry as well.
  EXPECT_EQ(receiver.try_recv(), TrayCommand::Quit);
  EXPECT_EQ(receiver.try_recv(), std::unexpected(CommandReceiver::RecvError::Closed));
}

TEST(TrayCommandChannel, SendFailsOnceTheReceiverIsGone) {
  // The block below moves the receiver into a temporary scope and destroys it there, after which
  // send has to return false.
  auto [sender, receiver] = command_channel();
  { CommandReceiver dropped = std::move(receiver); }
  EXPECT_FALSE(sender.send(TrayCommand::Activate));
}

TEST(TrayIconPixmap, RgbaPixelsBecomeArgbInNetworkOrder) {
  QImage image(64, 64, QImage::Format_ARGB32);
  image.fill(QColor(255, 0, 0, 255));
  // All four channels differ, so any wrong order shows: the expected bytes are 128, 200, 100, 50,
  // alpha first and then red, green, blue.
  image.setPixelColor(1, 0, QColor(200, 100, 50, 128));
  image.setPixelColor(0, 63, QColor(0, 0, 0, 0));
  const auto pixmap = decode_icon_pixmap(encode_png(image));
  ASSERT_TRUE(pixmap);
  EXPECT_EQ(pixmap->width, 64);
  EXPECT_EQ(pixmap->height, 64);
  ASSERT_EQ(pixmap->argb.size(), 16384u);
  auto pixel = [&](int x, int y) {
    // Rows follow each other without padding, four bytes to a pixel. Pixel (0, 63) starts at 63 *
    // 64 * 4 = 16128, and (63, 63) at 16380, the last four bytes.
    const auto at = static_cast<std::size_t>((y * 64 + x) * 4);
    return std::vector<int>(pixmap->argb.begin() + static_cast<long>(at), pixmap->argb.begin() + static_cast<long>(at) + 4);
  };
  EXPECT_EQ(pixel(0, 0), (std::vector<int>{255, 255, 0, 0}));
  EXPECT_EQ(pixel(1, 0), (std::vector<int>{128, 200, 100, 50}));
  EXPECT_EQ(pixel(0, 63), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(pixel(63, 63), (std::vector<int>{255, 255, 0, 0}));
}

TEST(TrayIconPixmap, RgbAndPaletteImagesGetOpaqueAlpha) {
  // This format has no alpha channel, so the decoder has to fill in 255 itself. A width of 2 also
  // shows that sizes other than 64 are accepted.
  QImage rgb(2, 1, QImage::Format_RGB32);
  rgb.setPixelColor(0, 0, QColor(10, 20, 30));
  rgb.setPixelColor(1, 0, QColor(40, 50, 60));
  const auto from_rgb = decode_icon_pixmap(encode_png(rgb));
  ASSERT_TRUE(from_rgb);
  EXPECT_EQ(from_rgb->argb, (std::vector<std::uint8_t>{255, 10, 20, 30, 255, 40, 50, 60}));

  QImage palette(2, 1, QImage::Format_Indexed8);
  palette.setColorTable({qRgb(1, 2, 3), qRgb(4, 5, 6)});
  // The first pixel uses entry 1 and the second entry 0. The colours therefore come out in reverse
  // table order, which proves that the indices are looked up.
  palette.setPixel(0, 0, 1);
  palette.setPixel(1, 0, 0);
  const auto from_palette = decode_icon_pixmap(encode_png(palette));
  ASSERT_TRUE(from_palette);
  EXPECT_EQ(from_palette->argb, (std::vector<std::uint8_t>{255, 4, 5, 6, 255, 1, 2, 3}));
}

TEST(TrayIconPixmap, SixteenBitSamplesKeepTheirHighByte) {
  QImage wide(1, 1, QImage::Format_RGBA64);
  wide.setPixel(0, 0, 0);
  // Writes the 16-bit samples straight into the scan line, so that their low bytes are known
  // exactly.
  reinterpret_cast<QRgba64*>(wide.scanLine(0))[0] = QRgba64::fromRgba64(0x1234, 0xABFF, 0x00FF, 0xFF80);
  const auto pixmap = decode_icon_pixmap(encode_png(wide));
  ASSERT_TRUE(pixmap);
  // The low byte is cut off, not rounded: 0x1234 becomes 0x12 and 0xABFF becomes 0xAB. Blue 0x00FF
  // decides it, since rounding to the nearest 8-bit value would give 1 and not 0.
  EXPECT_EQ(pixmap->argb, (std::vector<std::uint8_t>{0xFF, 0x12, 0xAB, 0x00}));
}

TEST(TrayIconPixmap, UnsupportedOrBrokenInputGivesNothing) {
  // Grey images are valid PNG files but are refused all the same, with or without alpha.
  QImage grey(4, 4, QImage::Format_Grayscale8);
  grey.fill(128);
  const std::vector<std::uint8_t> not_png{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
  std::vector<std::uint8_t> truncated = encode_png(QImage(8, 8, QImage::Format_ARGB32));
  // Half the file keeps the PNG signature at its start, so this case gets past a check of the
  // signature alone.
  truncated.resize(truncated.size() / 2);
  const std::vector<std::vector<std::uint8_t>> cases{
      encode_png(grey), test::grey_alpha_png(4, 4, 90, 200), not_png, {}, truncated};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_FALSE(decode_icon_pixmap(cases[i])) << "case " << i;
  }
}

// One expected entry with its label in both languages. An empty command stands for an entry that
// sends nothing.
struct MenuRow {
  bool separator;
  const char* english;
  const char* persian;
  const char* icon;
  bool enabled;
  std::optional<TrayCommand> command;
};

TEST(TrayMenu, EightEntriesInBothLanguages) {
  // The same text is expected in both languages, because the menu shows the status line as given
  // and does not translate it.
  const char* status = "Today: 2/5 done";
  const std::vector<MenuRow> rows{
      {false, status, status, "", false, std::nullopt},
      {true, "", "", "", true, std::nullopt},
      {false, "Quick Capture Task", "ثبت سریع کار جدید (Quick Capture)", "list-add", true, TrayCommand::QuickCapture},
      {false, "Open Telvo", "باز کردن تلوو", "ir.telvoplan.Telvo", true, TrayCommand::Open},
      {false, "Telvo AI Assistant", "دستیار هوشمند تلوو", "system-search", true, TrayCommand::Assistant},
      {false, "Sync Cloud Now", "همگام\u200cسازی ابری", "view-refresh", true, TrayCommand::SyncNow},
      {true, "", "", "", true, std::nullopt},
      {false, "Quit Telvo", "خروج", "application-exit", true, TrayCommand::Quit},
  };
  for (bool persian : {false, true}) {
    auto [sender, receiver] = command_channel();
    // The empty second value leaves out the icon picture, which the menu does not need.
    const AppTray tray{sender, {}, status, persian};
    const std::vector<MenuEntry> menu = tray.menu();
    // Stops the test on a wrong count, because the loop indexes both lists with the same i.
    ASSERT_EQ(menu.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "persian " << persian << " entry " << i + 1);
      EXPECT_EQ(menu[i].separator, rows[i].separator);
      EXPECT_EQ(menu[i].label, persian ? rows[i].persian : rows[i].english);
      EXPECT_EQ(menu[i].icon_name, rows[i].icon);
      EXPECT_EQ(menu[i].enabled, rows[i].enabled);
      EXPECT_EQ(menu[i].command, rows[i].command);
    }
  }
}

TEST(TrayItem, TitleIdIconAndActivate) {
  auto [sender, receiver] = command_channel();
  AppTray tray{sender, {}, "Today: 0/0 done", false};
  EXPECT_EQ(tray.title(), "Telvo · Today: 0/0 done");
  EXPECT_EQ(tray.id(), "ir.telvoplan.Telvo");
  EXPECT_EQ(tray.icon_name(), "ir.telvoplan.Telvo");
  // Title and menu are worked out from the fields when asked for, so changing a field shows at
  // once without any update call.
  tray.persian = true;
  tray.status_text = "امروز: ۰ از ۰ انجام شد";
  EXPECT_EQ(tray.title(), "تلوو · امروز: ۰ از ۰ انجام شد");
  EXPECT_EQ(tray.menu().front().label, "امروز: ۰ از ۰ انجام شد");

  // The position has no effect on the result: one Activate is queued, and nothing after it.
  tray.activate(-40, 9000);
  EXPECT_EQ(receiver.try_recv(), TrayCommand::Activate);
  EXPECT_EQ(receiver.try_recv(), std::unexpected(CommandReceiver::RecvError::Empty));
}

}  // namespace
}  // namespace telvo::tray
