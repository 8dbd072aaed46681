#pragma once
// The explorer panel PanelExplorer: the folder tree DirLB on top, the splitter
// Splitter1, the file list FileLB below. Layout only; TFileBrowser (filebrowser.h)
// gives it its behaviour.

#include <QFrame>

class QSplitter;
class QTreeView;
class TFileListView;

class TFileBrowserWidget : public QFrame {
    Q_OBJECT
  public:
    explicit TFileBrowserWidget(QWidget* Parent = nullptr);

    QTreeView* DirLB = nullptr;
    QSplitter* Splitter1 = nullptr;
    TFileListView* FileLB = nullptr;

    static constexpr int kSplitterWidth = 7;
    static constexpr int kTreeHeight = 84;  // the tree's height at the designed size
};
