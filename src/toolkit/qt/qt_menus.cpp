// Menus of the Qt Toolkit: one QMenu per menu number, items numbered across all of them.

#include <QAction>
#include <QCursor>
#include <QKeySequence>
#include <QMenu>
#include <QSystemTrayIcon>

#include "toolkit/menu_text.h"
#include "toolkit/qt/qt_toolkit.h"

namespace kelvary {

namespace {

// The check state the program asked for: Qt flips a checkable action by itself when it is
// chosen, the program decides alone.
constexpr char kCheckedProperty[] = "kelvaryChecked";
// The item's number, kept on its action so that FindItem can find it again; separators and submenu
// entries carry none.
constexpr char kIdProperty[] = "kelvaryItem";

// ⌘ is the Super key on this desktop, which Qt calls Meta.
QKeySequence KeySequenceOf(const KeyEquivalent& key) {
    if (key.key.empty()) return {};
    QString text;
    if (key.control) text += QStringLiteral("Ctrl+");
    if (key.alt) text += QStringLiteral("Alt+");
    if (key.shift) text += QStringLiteral("Shift+");
    if (key.command) text += QStringLiteral("Meta+");
    QString name = QString::fromStdString(key.key);
    // With command set, a key of "q" gives "Meta+Q"; a longer key name is passed on as it stands.
    if (name.size() == 1) name = name.toUpper();
    return QKeySequence::fromString(text + name, QKeySequence::PortableText);
}

// Serves both a new item and a later change of text. A text without a key gives an empty sequence,
// which clears the shortcut the item had before.
void ApplyItemText(QAction* action, std::string_view text) {
    const MenuItemText parsed = ParseMenuItemText(text);
    action->setText(QString::fromStdString(parsed.title));
    action->setShortcut(KeySequenceOf(parsed.key));
    // Shown beside the item only: acting on it would need the menu itself to have the focus.
    action->setShortcutContext(Qt::WidgetShortcut);
    action->setShortcutVisibleInContextMenu(true);
}

// Searches depth first in menu order and returns the first match. An entry that opens a submenu is
// searched through, never returned itself.
QAction* FindItem(const QMenu* menu, int id) {
    for (QAction* action : menu->actions()) {
        if (QMenu* submenu = action->menu()) {
            if (QAction* found = FindItem(submenu, id)) return found;
            continue;
        }
        const QVariant item = action->property(kIdProperty);
        // A separator has no number: its invalid value would read as 0 and pass for item 0.
        if (item.isValid() && item.toInt() == id) return action;
    }
    return nullptr;
}

}  // namespace

QMenu* QtToolkit::NativeMenu(int n) const {
    auto it = menus_.find(n);
    return it == menus_.end() ? nullptr : it->second.get();
}

QAction* QtToolkit::NativeMenuItem(int menu, int id) const {
    const QMenu* m = NativeMenu(menu);
    return m ? FindItem(m, id) : nullptr;
}

// The innermost open submenu, or the menu itself when none is open. Null when no menu is being
// built, and the adding methods then do nothing.
QMenu* QtToolkit::BuildTarget() const {
    if (!building_submenus_.empty()) return building_submenus_.back().data();
    return building_menu_.data();
}

// The new menu stays the target of the adding methods until another is created or this one is
// freed. A menu already under the number is freed first.
void QtToolkit::CreatePopupMenu(int n) {
    FreeMenu(n);
    auto menu = std::make_unique<QMenu>();
    building_menu_ = menu.get();
    building_submenus_.clear();
    menus_[n] = std::move(menu);
}

void QtToolkit::AddMenuItem(int id, std::string_view text) {
    QMenu* target = BuildTarget();
    if (!target) return;
    QAction* action = target->addAction(QString());
    action->setProperty(kIdProperty, id);
    ApplyItemText(action, text);
    // The event names no menu, only the item, so a number used in two menus could not be told
    // apart.
    QObject::connect(action, &QAction::triggered, context_.get(), [this, action, id] {
        // Qt has already flipped the mark here. Setting it back emits toggled, not triggered, so
        // this handler is not entered again.
        if (action->isCheckable()) action->setChecked(action->property(kCheckedProperty).toBool());
        PostGenerated(MakeEvent(kind::kMenu, kNone, id));
    });
}

void QtToolkit::AddMenuSeparator() {
    if (QMenu* target = BuildTarget()) target->addSeparator();
}

void QtToolkit::OpenSubmenu(std::string_view title) {
    QMenu* target = BuildTarget();
    if (!target) return;
    QMenu* submenu = target->addMenu(QString::fromStdString(ParseMenuItemText(title).title));
    // The parent menu owns the submenu; this stack only tracks nesting. After opening A and then
    // B, items go to B, and one CloseSubmenu sends them to A again.
    building_submenus_.emplace_back(submenu);
}

void QtToolkit::CloseSubmenu() {
    if (!building_submenus_.empty()) building_submenus_.pop_back();
}

void QtToolkit::SetMenuItemChecked(int menu, int id, bool on) {
    QAction* action = NativeMenuItem(menu, id);
    if (!action) return;
    // The click handler restores the mark from this property, so it has to change together with
    // the visible state.
    action->setProperty(kCheckedProperty, on);
    action->setCheckable(true);
    action->setChecked(on);
}

void QtToolkit::SetMenuItemText(int menu, int id, std::string_view text) {
    if (QAction* action = NativeMenuItem(menu, id)) ApplyItemText(action, text);
}

void QtToolkit::DisableMenuItem(int menu, int id, bool disabled) {
    if (QAction* action = NativeMenuItem(menu, id)) action->setEnabled(!disabled);
}

void QtToolkit::ShowPopupMenu(int menu, int window) {
    QMenu* m = NativeMenu(menu);
    if (!m || !WindowExists(window)) return;
    // Returns at once; the choice arrives later as a menu event. Window timers that fire while the
    // menu is open are held until it closes.
    m->popup(QCursor::pos());
}

void QtToolkit::FreeMenu(int n) {
    auto it = menus_.find(n);
    if (it == menus_.end()) return;
    QMenu* menu = it->second.get();
    if (building_menu_ == menu) {
        building_menu_ = nullptr;
        building_submenus_.clear();
    }
    // The tray icon does not own its menu, so it has to let go before the erase below deletes it.
    if (status_item_ && status_menu_ == menu) {
        status_item_->setContextMenu(nullptr);
        status_menu_ = nullptr;
    }
    menus_.erase(it);
}

bool QtToolkit::MenuExists(int n) const {
    return menus_.contains(n);
}

}  // namespace kelvary
