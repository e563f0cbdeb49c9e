/*
 * Builds the print layer's two small windows on the GUI thread and links them to the calling
 * thread. showPdfViewer posts the creation of a viewer, then waits on a future that the viewer
 * fulfils exactly once. openProgressWindow posts the creation of a progress window and returns at
 * once with a handle; destroying the handle posts finish(). Both windows delete themselves on
 * close. The shared QPointer lets lambdas posted from other threads see whether the window still
 * exists.
 */
#include "printer/qt/viewer_windows.h"

#include <future>

#include <QBuffer>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "printer/qt/gui_call.h"

namespace printer::qt {

namespace {

class PdfViewerWindow : public QWidget {
 public:
  // data_ keeps the PDF bytes and buffer_ reads from it. Both are members, so they outlive
  // document_, which reads through buffer_.
  PdfViewerWindow(const std::string& bytes, const std::string& title, bool okCancel,
                  std::shared_ptr<std::promise<bool>> done)
      : data_(QByteArray::fromStdString(bytes)), done_(std::move(done)), okCancel_(okCancel) {
    setObjectName(QStringLiteral("pdfViewer"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromStdString(title));
    buffer_.setData(data_);
    buffer_.open(QIODevice::ReadOnly);
    // The window owns the document and deletes it in its destructor, after the view has let go of
    // it.
    document_ = new QPdfDocument(nullptr);  // not a child of the view: see the destructor
    document_->setObjectName(QStringLiteral("pdfDocument"));
    document_->load(&buffer_);

    auto* layout = new QVBoxLayout(this);
    view_ = new QPdfView(this);
    view_->setObjectName(QStringLiteral("pdfView"));
    view_->setPageMode(QPdfView::PageMode::MultiPage);
    view_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    view_->setDocument(document_);
    layout->addWidget(view_, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // The buttons answer as follows: OK gives true, Cancel gives false, and Close gives true.
    if (okCancel) {
      addButton(row, "ok", tr("&OK"), true);
      addButton(row, "cancel", tr("&Cancel"), false);
    } else {
      addButton(row, "close", tr("&Close"), true);
    }
    layout->addLayout(row);
    resize(820, 900);
  }

  // Qt 6.4's QPdfView crashes when its document goes while it still shows it: let go first.
  ~PdfViewerWindow() override {
    // Answering here sets the promise even if the window is destroyed without a closeEvent, so the
    // waiting thread never hangs.
    answer(!okCancel_);
    view_->setDocument(nullptr);
    delete document_;
  }

 protected:
  void closeEvent(QCloseEvent* e) override {
    // The close box answers true for a Close-only viewer and false for an OK/Cancel one. If a
    // button already answered, answered_ makes this call do nothing.
    answer(!okCancel_);
    QWidget::closeEvent(e);
  }

 private:
  void addButton(QHBoxLayout* row, const char* name, const QString& caption, bool result) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    // answer() runs before close(), so the button's result wins over the one that closeEvent would
    // give.
    connect(b, &QPushButton::clicked, this, [this, result] {
      answer(result);
      close();
    });
    row->addWidget(b);
  }
  // answered_ keeps this to a single set_value; a second set_value on a std::promise throws.
  void answer(bool ok) {
    if (answered_) return;
    answered_ = true;
    done_->set_value(ok);
  }

  QByteArray data_;
  QBuffer buffer_;
  QPdfDocument* document_ = nullptr;
  QPdfView* view_ = nullptr;
  std::shared_ptr<std::promise<bool>> done_;
  bool okCancel_;
  bool answered_ = false;
};

class ProgressWindow : public QWidget {
 public:
  ProgressWindow(const std::string& message, const std::string& title, std::function<void()> onStop)
      : onStop_(std::move(onStop)) {
    setObjectName(QStringLiteral("printProgress"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromStdString(title));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QString::fromStdString(message), this);
    label->setObjectName(QStringLiteral("message"));
    layout->addWidget(label);
    auto* stop = new QPushButton(tr("&Stop"), this);
    stop->setObjectName(QStringLiteral("stop"));
    stop->setToolTip(tr("Stop the print job"));
    connect(stop, &QPushButton::clicked, this, [this] { stopJob(); });
    layout->addWidget(stop, 0, Qt::AlignHCenter);
  }

  // finished_ is set before close() so that closeEvent treats this as a normal end and does not
  // stop the job.
  void finish() {
    finished_ = true;
    close();
  }

 protected:
  void closeEvent(QCloseEvent* e) override {
    if (!finished_) stopJob();  // closing the box while the job runs stops it
    QWidget::closeEvent(e);
  }

 private:
  void stopJob() {
    // std::exchange empties onStop_ before calling it, so onStop runs at most once. stopJob's own
    // close() then meets finished_ already set.
    if (onStop_) std::exchange(onStop_, nullptr)();
    finished_ = true;
    close();
  }

  std::function<void()> onStop_;
  bool finished_ = false;
};

class ProgressHandleQt : public ProgressHandle {
 public:
  explicit ProgressHandleQt(std::shared_ptr<QPointer<ProgressWindow>> w) : window_(std::move(w)) {}
  // The destructor posts finish() without waiting. If the user already closed the window, the
  // QPointer is null and nothing happens.
  ~ProgressHandleQt() override {
    auto w = window_;
    postToGui([w] {
      if (*w) (*w)->finish();
    });
  }

 private:
  std::shared_ptr<QPointer<ProgressWindow>> window_;
};

}  // namespace

bool showPdfViewer(const std::string& pdfBytes, const std::string& title, bool okCancel) {
  auto done = std::make_shared<std::promise<bool>>();
  std::shared_future<bool> answer = done->get_future().share();
  auto window = std::make_shared<QPointer<PdfViewerWindow>>();
  // If posting fails, no window will ever set the promise, so the function returns false without
  // waiting.
  if (!postToGui([pdfBytes, title, okCancel, done, window] {
        auto* w = new PdfViewerWindow(pdfBytes, title, okCancel, done);
        *window = w;
        w->show();
      })) {
    return false;
  }
  // The callback closes a window that is still open. Its closeEvent then supplies the answer.
  return waitForUser<bool>(
      answer,
      [window] {
        if (*window) (*window)->close();
      },
      false);
}

std::unique_ptr<ProgressHandle> openProgressWindow(const std::string& message,
                                                   const std::string& title,
                                                   std::function<void()> onStop) {
  auto window = std::make_shared<QPointer<ProgressWindow>>();
  // The lambda is mutable so onStop can be moved into the window rather than copied.
  postToGui([window, message, title, onStop = std::move(onStop)]() mutable {
    auto* w = new ProgressWindow(message, title, std::move(onStop));
    *window = w;
    w->show();
  });
  // The handle holds the same QPointer the posted lambda fills in on the GUI thread.
  return std::make_unique<ProgressHandleQt>(window);
}

}  // namespace printer::qt
