#pragma once

// Wire types of the StatusNotifierItem and com.canonical.dbusmenu interfaces,
// with their QtDBus marshalling. Shared by the tray item and by whatever reads
// it back (a tray host).

#include <QDBusArgument>
#include <QDBusVariant>
#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace telvo::tray::wire {

// (iiay): width, height, ARGB32 pixels in network byte order.
struct Pixmap {
  int width = 0;
  int height = 0;
  QByteArray bytes;
};

// (sa(iiay)ss): icon name, icon pixmaps, title, description.
struct ToolTip {
  QString icon_name;
  QList<Pixmap> icon_pixmaps;
  QString title;
  QString description;
};

// (ia{sv}av): one menu node; children travel as variants of the same type.
struct MenuLayout {
  int id = 0;
  QVariantMap properties;
  QList<MenuLayout> children;
};

// (ia{sv}): one menu item's properties.
struct MenuItemProperties {
  int id = 0;
  QVariantMap properties;
};

// (ias): one menu item's removed property names.
struct MenuItemRemovedKeys {
  int id = 0;
  QStringList names;
};

// (isvu): one entry of EventGroup.
struct MenuEvent {
  int id = 0;
  QString event_id;
  QDBusVariant data;
  uint timestamp = 0;
};

// Registers every type above with QtDBus; safe to call more than once.
void register_types();

QDBusArgument& operator<<(QDBusArgument& arg, const Pixmap& value);
const QDBusArgument& operator>>(const QDBusArgument& arg, Pixmap& value);
QDBusArgument& operator<<(QDBusArgument& arg, const ToolTip& value);
const QDBusArgument& operator>>(const QDBusArgument& arg, ToolTip& value);
QDBusArgument& operator<<(QDBusArgument& arg, const MenuLayout& value);
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuLayout& value);
QDBusArgument& operator<<(QDBusArgument& arg, const MenuItemProperties& value);
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuItemProperties& value);
QDBusArgument& operator<<(QDBusArgument& arg, const MenuItemRemovedKeys& value);
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuItemRemovedKeys& value);
QDBusArgument& operator<<(QDBusArgument& arg, const MenuEvent& value);
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuEvent& value);

}  // namespace telvo::tray::wire

Q_DECLARE_METATYPE(telvo::tray::wire::Pixmap)
Q_DECLARE_METATYPE(telvo::tray::wire::ToolTip)
Q_DECLARE_METATYPE(telvo::tray::wire::MenuLayout)
Q_DECLARE_METATYPE(telvo::tray::wire::MenuItemProperties)
Q_DECLARE_METATYPE(telvo::tray::wire::MenuItemRemovedKeys)
Q_DECLARE_METATYPE(telvo::tray::wire::MenuEvent)
