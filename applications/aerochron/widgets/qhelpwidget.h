#pragma once
// The help view: a Qt help engine on a help collection file and a text browser that shows its pages
// ("qthelp://namespace/path"). A collection that cannot be opened leaves one line in the view naming the
// file, and a warning in the log.
#include <QWidget>

class QHelpEngine;
class QTextBrowser;

class QHelpWidget : public QWidget
{
    Q_OBJECT

public:
    QHelpWidget(const QString& collectionFile, QWidget* parent = nullptr);
    ~QHelpWidget() override;

    // Shows a page of the collection, such as "qthelp://org.example.help/doc/index.html".
    void setPage(const QString& page);

    bool isOpen() const { return open; }
    QHelpEngine* helpEngine() const { return engine; }
    QTextBrowser* browser() const { return view; }

private:
    QHelpEngine* engine = nullptr;
    QTextBrowser* view = nullptr;
    QString collection;
    bool open = false;
};
