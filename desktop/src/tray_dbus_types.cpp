/*
 * Carries the tray's structs to and from D-Bus messages and registers them with QtDBus. Each pair
 * of operators writes and reads the same fields in the same order, because that order is the wire
 * signature, so a change to one must be made in the other. register_types has to run before such a
 * type travels in a QVariant or a D-Bus call, since QtDBus finds the operators through the
 * registration. MenuLayout nests itself: its children go through variants and so back into its own
 * operators.
 */
#include "tray_dbus_types.hpp"

#include <mutex>

#include <QDBusMetaType>

namespace telvo::tray::wire {

// The first caller registers and callers on other threads wait for it, so none returns with only
// part of the types known.
void register_types() {
  static std::once_flag once;
  std::call_once(once, [] {
    qDBusRegisterMetaType<Pixmap>();
    qDBusRegisterMetaType<QList<Pixmap>>();
    qDBusRegisterMetaType<ToolTip>();
    qDBusRegisterMetaType<MenuLayout>();
    qDBusRegisterMetaType<MenuItemProperties>();
    qDBusRegisterMetaType<QList<MenuItemProperties>>();
    qDBusRegisterMetaType<MenuItemRemovedKeys>();
    qDBusRegisterMetaType<QList<MenuItemRemovedKeys>>();
    qDBusRegisterMetaType<MenuEvent>();
    qDBusRegisterMetaType<QList<MenuEvent>>();
    qDBusRegisterMetaType<QList<int>>();
  });
}

QDBusArgument& operator<<(QDBusArgument& arg, const Pixmap& value) {
  arg.beginStructure();
  arg << value.width << value.height << value.bytes;
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, Pixmap& value) {
  arg.beginStructure();
  arg >> value.width >> value.height >> value.bytes;
  arg.endStructure();
  return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const ToolTip& value) {
  arg.beginStructure();
  arg << value.icon_name << value.icon_pixmaps << value.title << value.description;
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, ToolTip& value) {
  arg.beginStructure();
  arg >> value.icon_name >> value.icon_pixmaps >> value.title >> value.description;
  arg.endStructure();
  return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const MenuLayout& value) {
  arg.beginStructure();
  arg << value.id << value.properties;
  // A D-Bus signature cannot contain itself, so the element type is a variant and each child is
  // wrapped in one. A leaf still writes the array, empty but typed.
  arg.beginArray(QMetaType::fromType<QDBusVariant>());
  for (const MenuLayout& child : value.children) arg << QDBusVariant(QVariant::fromValue(child));
  arg.endArray();
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, MenuLayout& value) {
  arg.beginStructure();
  arg >> value.id >> value.properties;
  // The loop below only appends, so children already in the target have to go first.
  value.children.clear();
  arg.beginArray();
  while (!arg.atEnd()) {
    QDBusVariant child;
    arg >> child;
    // A variant off the bus holds a still packed argument; qdbus_cast runs this same operator on
    // it, one recursion for each menu level.
    value.children.push_back(qdbus_cast<MenuLayout>(child.variant()));
  }
  arg.endArray();
  arg.endStructure();
  return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const MenuItemProperties& value) {
  arg.beginStructure();
  arg << value.id << value.properties;
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, MenuItemProperties& value) {
  arg.beginStructure();
  arg >> value.id >> value.properties;
  arg.endStructure();
  return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const MenuItemRemovedKeys& value) {
  arg.beginStructure();
  arg << value.id << value.names;
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, MenuItemRemovedKeys& value) {
  arg.beginStructure();
  arg >> value.id >> value.names;
  arg.endStructure();
  return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const MenuEvent& value) {
  arg.beginStructure();
  arg << value.id << value.event_id << value.data << value.timestamp;
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, MenuEvent& value) {
  arg.beginStructure();
  arg >> value.id >> value.event_id >> value.data >> value.timestamp;
  arg.endStructure();
  return arg;
}

}  // namespace telvo::tray::wire
