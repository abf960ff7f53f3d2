#pragma once
// The top-level widget behind one numbered Toolkit window. It turns what happens to the window
// into Toolkit events: the close button, moves made by the window system, right clicks and left
// double clicks on its background (reported on release), and file drops. Styled as the desktop
// can, it paints its background from a picture and can be dragged by it.

#include <QImage>
#include <QPoint>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/event.h"

class QMimeData;

namespace kelvary {

// The local file paths a drag carries, in the order the drag delivered them. A path holding a
// line feed stays one path; addresses that are not local files are left out.
std::vector<std::string> LocalFilePaths(const QMimeData* mime);

class ToolkitWindow final : public QWidget {
    Q_OBJECT

public:
    using Poster = std::function<void(Event)>;

    ToolkitWindow(int number, Poster post);

    int number() const { return number_; }

    void SetAcceptsFiles(bool on);
    bool AcceptsFiles() const { return acceptDrops(); }

    // The desktop can: frameless, no taskbar entry, the picture as its background, movable by
    // dragging it. Translucent over a compositing manager; without one the window takes the
    // shape of the picture's opaque part, so no dark square ever shows around it.
    void MakeCan(const QImage& picture, bool composited);
    bool IsCan() const { return can_; }

    // A move made by hand (by the program, or by dragging without the window manager's help)
    // that the window system does not report back.
    void PostMoved();

    // The can asks the window manager, before every map, to show it on every workspace and to
    // leave it out of the taskbar and the pager, as desktop widgets are.
    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape that no control took closes a titled window as its close button does.
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Post(int kind);

    int number_;
    Poster post_;
    // Where the last reported move left the window: the window system echoes moves already
    // reported, which are not moves of their own.
    std::optional<QPoint> reported_pos_;

    bool can_ = false;
    QImage picture_;

    // Background clicks: the release completes what the press (or double click) began.
    bool left_double_ = false;
    bool right_double_ = false;

    // Dragging the can.
    bool left_down_ = false;
    bool moving_by_hand_ = false;
    bool moving_by_system_ = false;
    QPoint press_global_;
    QPoint press_window_pos_;
};

}  // namespace kelvary
