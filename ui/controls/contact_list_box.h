// The main window's contact list box: owner-drawn group and contact rows over ListRows, an
// extended multi-selection with a focused row, and the wheel that moves the focused row.
#pragma once

#include <QAbstractScrollArea>
#include <QPixmap>
#include <QPoint>
#include <QRect>

#include <vector>

#include "session/contacts/contact_record.h"
#include "ui/controls/contact_rows.h"

class QPainter;

// The small pictures the rows use; all drawn by code.
// Status icon Index of the status picture list (0..18), 24 x 24; null for other indices.
QPixmap StatusIconPicture(int Index);
QPixmap GroupArrowPicture(bool Open);  // 14 x 14
QPixmap BadgePicture();                // 8 x 11
QPixmap InvisiblePicture();            // 12 x 10
QPixmap BlockedPicture();              // 11 x 13

class TsodListBox : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TsodListBox(QWidget* Parent = nullptr);

    // Where the rows, the contacts (entries 1..*Count) and the groups live. By default the
    // globals ListRows, ContactList, ContactCount and GroupList.
    void SetSource(std::vector<TListRow>* Rows, std::vector<Tklient>* Contacts, int* Count,
                   std::vector<TGroupItem>* Groups);

    // Rebuilds the rows from the contacts and groups (ofHideOffline leaves offline contacts
    // out), keeps the focused row number and repaints.
    void RebuildContactList();
    // Repaints after a change inside the rows' contacts (presence, avatar).
    void RefreshRows();

    // The contact of the focused row when fewer than two rows are selected and the focused
    // row is a contact row; else -1.
    int GetSelectedContact() const;

    int RowCount() const;
    int ItemIndex() const { return FocusedRow; }  // the focused row, -1 none
    void SetItemIndex(int Row);                   // moves the focus, keeps the selection
    int SelCount() const;
    bool Selected(int Row) const;
    void SetSelected(int Row, bool On);
    void ClearSelection();
    int TopIndex() const;
    void SetTopIndex(int Row);

    // The row's rectangle in the viewport (empty when it is not shown) and the row under a
    // viewport position (-1 below the last row).
    QRect ItemRect(int Row) const;
    int ItemAtPos(const QPoint& Pos) const;

    // What the last mouse press or context-menu key found (MenuOnContact, MenuOnGroup).
    TListMenuFlags MenuFlags() const { return LastMenuFlags; }

    // Draws row Row into Rect as the list shows it.
    void DrawRow(QPainter& Canvas, int Row, const QRect& Rect, bool IsSelected) const;

signals:
    // Double click on a contact row: the selected contact (GetSelectedContact, may be -1).
    void ContactActivated(int ContactIndex);
    // Double click on a group header: its GroupList index and new open state; the rows are
    // already rebuilt.
    void GroupToggled(int GroupIndex, bool Expanded);
    // The context menu is asked for (right mouse button or menu key); MenuFlags() is set.
    void ContextMenuRequested(const QPoint& GlobalPos, TListMenuFlags Flags);
    // The selection changed by mouse or keyboard (the list's click); SelectedCount rows.
    void SelectionClicked(int SelectedCount);

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void contextMenuEvent(QContextMenuEvent* Event) override;
    void scrollContentsBy(int Dx, int Dy) override;

private:
    const std::vector<TListRow>& Rows() const { return *SourceRows; }
    int RowHeight(int Row) const;
    void UpdateScrollRange();
    void EnsureVisible(int Row);
    // Keyboard focus move: the new row becomes the only selected one (Shift extends).
    void MoveFocusTo(int Row, bool Extend);
    void SelectRange(int From, int To);

    std::vector<TListRow>* SourceRows;
    std::vector<Tklient>* SourceContacts;
    int* SourceCount;
    std::vector<TGroupItem>* SourceGroups;

    std::vector<bool> Selection;  // one per row
    int FocusedRow = -1;
    int AnchorRow = -1;
    TListMenuFlags LastMenuFlags;
    bool RebuiltSincePaint = false;  // the next paint logs "contact list drawn"
};
