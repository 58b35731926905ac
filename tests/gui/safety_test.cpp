// The window application where things go wrong: saves over the document's
// own inputs or onto what is not a file, trimaps with stray levels, an
// exception escaping an event handler, and memory running out.
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include <QProcess>
#include <QtTest>

#include <opencv2/imgcodecs.hpp>

#include "document/QuillfenDoc.h"
#include "engine/MattingEngine.h"
#include "engine/ProjectFile.h"
#include "resources/CommandIds.h"
#include "shell/GuardedApplication.h"
#include "shell/MainFrame.h"
#include "shell/QuillfenApp.h"
#include "tests/gui/GuiTestSupport.h"
#include "tools/scenegen/SceneGenerator.h"

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's operator new ends the process when an allocation fails,
// whatever its options say. This test program replaces every plain form with
// one that throws std::bad_alloc, as the standard library's does, so that
// running out of memory can be tested under the sanitizer too (malloc and
// free are still its own).
void* operator new(std::size_t size) {
    if (void* memory = std::malloc(size != 0 ? size : 1)) return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size != 0 ? size : 1);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
#endif

namespace {

constexpr const char* kChildSwitch = "--memory-limit-child";

// A QObject whose event handler fails as a gesture does when memory runs out.
class FailingObject : public QObject {
  public:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) throw std::bad_alloc();
        return QObject::event(event);
    }
};

// The process's address space in bytes (VmSize), or 0 when it cannot be read.
std::uint64_t addressSpaceBytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmSize:") {
            std::uint64_t kb = 0;
            status >> kb;
            return kb * 1024;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

bool limitAddressSpace(std::uint64_t extraBytes) {
    const std::uint64_t now = addressSpaceBytes();
    if (now == 0) return false;
    // The soft limit only, so that a later call may raise it again.
    const struct rlimit limit { now + extraBytes, RLIM_INFINITY };
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// A hash of an image's pixels, computed without allocating (the child has
// no memory to spare for copies).
std::uint64_t fingerprint(const cv::Mat& image) {
    std::uint64_t hash = 1469598103934665603ull;
    for (int y = 0; y < image.rows; ++y) {
        const std::uint8_t* row = image.ptr<std::uint8_t>(y);
        for (std::size_t x = 0; x < image.cols * image.elemSize(); ++x)
            hash = (hash ^ row[x]) * 1099511628211ull;
    }
    return hash;
}

bool mentionsMemory(const FakeUi& ui) {
    for (const FakeUi::Message& m : ui.messages)
        if ((m.text + m.details).contains("memory", Qt::CaseInsensitive)) return true;
    return false;
}

// The child's part: with the address space limited, a 2000 x 2000 image is
// loaded and run, then a project opened with almost no room left. Each
// failure must be a message, never an abort, with the document as it was.
// Prints what it saw; exit status 0 when all held.
int memoryLimitChild(int argc, char** argv) {
    const QString dir = QString::fromLocal8Bit(argv[2]);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", dir.toUtf8());
    CGuardedApplication application(argc, argv);
    QApplication::setOrganizationName("Local AppWizard-Generated Applications");
    QApplication::setApplicationName("Quillfen");
    CQuillfenApp quillfen;
    if (!quillfen.initInstance({"quillfen"})) return 2;
    FakeUi ui;
    ui.install();
    CMainFrame* frame = quillfen.mainFrame();
    frame->resize(800, 600);

    bool held = true;
    auto expect = [&held](bool condition, const char* what) {
        if (!condition) std::printf("FAILED: %s\n", what);
        held = held && condition;
    };
    if (!limitAddressSpace(200ull << 20)) return 3;
    frame->runCommand(ID_FILE_NEW);
    ui.openFiles = {dir + "/big.png", dir + "/big-trimap.png"};
    frame->runCommand(ID_LOAD_IMAGE);
    frame->runCommand(ID_LOAD_TRIMAP);
    QCoreApplication::processEvents();
    CQuillfenDoc* document = frame->activeDocument();
    expect(document && !document->engine().getImage(kTrimapImage).empty(), "image and trimap load");
    if (!document) return 1;
    const auto input = fingerprint(document->engine().getImage(kInputImage));
    const auto trimap = fingerprint(document->engine().getImage(kTrimapImage));

    frame->runCommand(ID_RUN_MATTING);
    document->waitForJob();
    QCoreApplication::processEvents();
    for (const FakeUi::Message& m : ui.messages)
        std::printf("message: %s | %s\n", qPrintable(m.text), qPrintable(m.details));
    expect(!ui.messages.empty(), "the failed run is reported");
    expect(mentionsMemory(ui), "the report says memory ran out");
    expect(document->engine().getImage(kAlphaImage).empty(), "no matte");
    expect(fingerprint(document->engine().getImage(kInputImage)) == input, "input kept");
    expect(fingerprint(document->engine().getImage(kTrimapImage)) == trimap, "trimap kept");

    ui.messages.clear();
    if (!limitAddressSpace(8ull << 20)) return 3;
    expect(quillfen.openDocumentFile(dir + "/big.qfp") == nullptr, "the project does not open");
    QCoreApplication::processEvents();
    for (const FakeUi::Message& m : ui.messages)
        std::printf("message: %s | %s\n", qPrintable(m.text), qPrintable(m.details));
    expect(!ui.messages.empty() && ui.messages.front().text == "Cannot open this project!",
           "the failed open is reported");
    expect(quillfen.documents().size() == 1, "the open document stays alone");
    expect(fingerprint(document->engine().getImage(kInputImage)) == input, "input still kept");

    // Memory running out at every step of opening a project or loading an
    // image and showing it: the room left grows a little each time. Every
    // failure must be a message; the application must live through all.
    ui.answer = MessageAnswer::No;  // changed documents are discarded
    for (std::uint64_t extra = 4; extra <= 120; extra += 4) {
        quillfen.closeAllDocuments();
        QCoreApplication::processEvents();
        if (!limitAddressSpace(extra << 20)) return 3;
        // Through the event loop, as a person's clicks and keys arrive.
        auto command = [frame](int id) {
            QMetaObject::invokeMethod(frame, [frame, id] { frame->runCommand(id); },
                                      Qt::QueuedConnection);
            QCoreApplication::processEvents();
        };
        QMetaObject::invokeMethod(
            &quillfen, [&quillfen, dir] { quillfen.openDocumentFile(dir + "/big.qfp"); },
            Qt::QueuedConnection);
        QCoreApplication::processEvents();
        command(ID_FILE_NEW);
        ui.openFiles = {dir + "/big.png", dir + "/big-trimap.png"};
        command(ID_LOAD_IMAGE);
        command(ID_LOAD_TRIMAP);
        command(ID_VIEW_EDITING);
    }
    for (const FakeUi::Message& m : ui.messages)
        std::printf("sweep: %s | %s\n", qPrintable(m.text), qPrintable(m.details));
    std::fflush(stdout);
    // Closing would ask about the changed documents: leave at once.
    std::_Exit(held ? 0 : 1);
}

}  // namespace

class SafetyTest : public GuiFixture {
    Q_OBJECT

  private:
    CQuillfenDoc* activeDocument() const { return frame()->activeDocument(); }

  private slots:
    void initTestCase() { QVERIFY(writeScene()); }
    void init() { QVERIFY(startApp()); }
    void cleanup() { QVERIFY(stopApp()); }

    // The file dialog asked about replacing; replacing the document's own
    // input or trimap (by any name) is asked again, naming which it is.
    void savingOverAnInputAsksByName() {
        CQuillfenDoc* document = loadedDocument();
        frame()->runCommand(ID_RUN_MATTING);
        document->waitForJob();
        const QString link = path("link-to-trimap.png");
        QVERIFY(QFile::link(m_trimap, link));
        const QByteArray image = readAll(m_image), trimap = readAll(m_trimap);
        struct Case {
            QString target;
            const char* what;
        };
        for (const Case& c : {Case{m_image, "input image"}, Case{link, "trimap"}}) {
            m_ui.messages.clear();
            m_ui.answer = MessageAnswer::No;
            m_ui.saveFiles = {c.target};
            frame()->runCommand(ID_SAVE_MATTE);
            QCOMPARE(int(m_ui.messages.size()), 1);
            QVERIFY2(m_ui.messages[0].text.contains(QString("this document's %1").arg(c.what)),
                     qPrintable(m_ui.messages[0].text));
            QCOMPARE(readAll(m_image), image);
            QCOMPARE(readAll(m_trimap), trimap);
        }
        // Agreeing replaces the file (the link's target).
        m_ui.answer = MessageAnswer::Yes;
        m_ui.saveFiles = {link};
        frame()->runCommand(ID_SAVE_MATTE);
        QCOMPARE(bytesOf(cv::imread(m_trimap.toStdString(), cv::IMREAD_UNCHANGED)),
                 bytesOf(document->engine().getImage(kAlphaImage)));
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(writeScene());  // the next tests want the scene back
    }

    void savingOntoAFifoSaysWhy() {
        loadedDocument();
        const QString fifo = path("fifo.png");
        QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0666), 0);
        m_ui.saveFiles = {fifo};
        frame()->runCommand(ID_SAVE_TRIMAP);
        QCOMPARE(int(m_ui.messages.size()), 1);
        QCOMPARE(m_ui.messages[0].text, QString("Cannot save image."));
        QVERIFY2(m_ui.messages[0].details.contains("not a regular file"),
                 qPrintable(m_ui.messages[0].details));
        QFile::remove(fifo);
    }

    void strayTrimapLevelsAreNoticed() {
        cv::Mat stray = m_scene.trimap.clone();
        stray(cv::Rect(0, 0, 4, 1)).setTo(127);
        const QString strayPath = path("stray.png");
        QVERIFY(cv::imwrite(strayPath.toStdString(), stray));
        frame()->runCommand(ID_FILE_NEW);
        m_ui.openFiles = {m_image, strayPath};
        frame()->runCommand(ID_LOAD_IMAGE);
        frame()->runCommand(ID_LOAD_TRIMAP);
        QCOMPARE(int(m_ui.messages.size()), 1);
        QCOMPARE(m_ui.messages[0].icon, MessageIcon::Information);
        QCOMPARE(m_ui.messages[0].text,
                 QString("The trimap holds 4 pixels of levels other than 0, 128, 200 and 255 "
                         "(127); they are used as alpha as they are."));
        QCOMPARE(bytesOf(activeDocument()->engine().getImage(kTrimapImage)), bytesOf(stray));
    }

    void exceptionInAHandlerIsReportedAndTheApplicationGoesOn() {
        auto* application = static_cast<CGuardedApplication*>(QCoreApplication::instance());
        const int before = application->failuresReported();
        FailingObject failing;
        QCoreApplication::postEvent(&failing, new QEvent(QEvent::User));
        QCoreApplication::processEvents();
        QCOMPARE(application->failuresReported(), before + 1);
        QCOMPARE(int(m_ui.messages.size()), 1);
        QCOMPARE(m_ui.messages[0].text,
                 QString("Not enough memory. The last action was not completed."));
        // Still working.
        QVERIFY(loadedDocument() != nullptr);
    }

    // In a child process with its address space limited: a 2000 x 2000
    // image runs out of memory and a project cannot be opened, each with a
    // message and never an abort.
    void runningOutOfMemoryIsAMessageNotAnAbort() {
        const MattingScene scene = generateScene({2000, 2000, 3, 6});
        QVERIFY(cv::imwrite(path("big.png").toStdString(), scene.image));
        QVERIFY(cv::imwrite(path("big-trimap.png").toStdString(), scene.trimap));
        CMattingEngine engine;
        QVERIFY(engine.setInputImage(scene.image));
        QVERIFY(engine.setTrimap(scene.trimap));
        QVERIFY(saveProjectFile(engine, path("big.qfp").toStdString()));

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Under AddressSanitizer a failed allocation must come back as a
        // failure (std::bad_alloc) rather than end the process; a small
        // quarantine keeps freed memory from counting against the limit, and
        // recording no allocation stacks keeps the sanitizer's own stack store
        // from growing into the room the limit leaves (it cannot fail softly).
        const QString asan = environment.value("ASAN_OPTIONS");
        environment.insert("ASAN_OPTIONS", (asan.isEmpty() ? "" : asan + ":") +
                                               "allocator_may_return_null=1:quarantine_size_mb=8:"
                                               "alloc_dealloc_mismatch=0:malloc_context_size=0");
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {kChildSwitch, m_dir.path()});
        QVERIFY(child.waitForFinished(240'000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit, output.constData());
        QVERIFY2(child.exitCode() == 0, output.constData());
    }

  private:
    static QByteArray readAll(const QString& file) {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
};

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == kChildSwitch) return memoryLimitChild(argc, argv);
    return runGuiTests<SafetyTest>(argc, argv);
}

#include "safety_test.moc"
