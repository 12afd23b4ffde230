/*
 * Shows the pages of a Qt help collection in a text browser. The constructor opens the collection
 * and hands the engine to the browser; setPage then gives the browser an address, and the browser
 * asks loadResource for the page and for what it refers to. If opening fails, the browser gets no
 * engine and setPage does nothing, so the message in the view stays.
 */
#include "qhelpwidget.h"

#include "platform/base/runtimeerror.h"

#include <QDir>
#include <QFileInfo>
#include <QHelpEngine>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace
{
// A text browser that reads "qthelp:" pages, images and style sheets from the help engine.
class HelpBrowser : public QTextBrowser
{
public:
    HelpBrowser(QHelpEngine* e, QWidget* parent) : QTextBrowser(parent), engine(e) {}

    QVariant loadResource(int type, const QUrl& url) override
    {
        // Other schemes, and "qthelp" addresses while there is no engine, take the ordinary path
        // of QTextBrowser.
        if (engine && url.scheme() == QLatin1String("qthelp"))
            return engine->fileData(url);
        return QTextBrowser::loadResource(type, url);
    }

private:
    QHelpEngine* engine;
};
} // namespace

QHelpWidget::QHelpWidget(const QString& collectionFile, QWidget* parent) : QWidget(parent), collection(collectionFile)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A missing file is not opened: the engine would make a new empty collection in its place.
    QString problem;
    if (!QFileInfo(collectionFile).isFile())
        problem = tr("no such file");
    else
    {
        engine = new QHelpEngine(collectionFile, this);
        // setupData has to succeed before the engine can serve files. An engine that gives no
        // error text gets a general reason for the log.
        if (!engine->setupData())
            problem = engine->error().isEmpty() ? tr("not a help collection") : engine->error();
    }
    view = new HelpBrowser(problem.isEmpty() ? engine : nullptr, this);
    view->setObjectName("helpBrowser");
    view->setOpenExternalLinks(true);
    layout->addWidget(view);
    if (problem.isEmpty())
    {
        open = true;
        return;
    }
    view->setPlainText(tr("The help collection %1 could not be opened.").arg(QDir::toNativeSeparators(collectionFile)));
    ORVEL_WARN("The help collection " << collectionFile.toStdString() << " could not be opened: "
                                      << problem.toStdString());
}

QHelpWidget::~QHelpWidget() = default;

void QHelpWidget::setPage(const QString& page)
{
    if (!open)
        return;
    view->setSource(QUrl(page));
}
