/*
 * Checks the icon, version data and DLL imports of one Windows program by running command-line
 * tools on it and parsing the bytes they return. The setup step picks or builds that program and
 * stores its path, which the later cases read and leave unchanged. Icon and version bytes come out
 * through wrestool and are decoded here field by field at fixed offsets, the version data through
 * a recursive reader, while the import list is taken from objdump's text. A missing tool or build
 * skips tests instead of failing them.
 */
#include <QtTest>

// The Windows resources, read back with icoutils as the Windows shell would see them:
// from the resource script compiled into a small PE program of the test's own, or, with
// SKYVANE_RESOURCES_OF=Skyvane.scr, from the real Skyvane.scr of the Windows build.
class WindowsResourcesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void iconGroupHoldsSixImages();
    void versionStrings();
    void fixedVersionIsZero();
    void importsOnlySystemLibraries();

private:
    QByteArray extract(const QStringList &selection);

    QTemporaryDir work;
    QString program;
};

namespace {

const QString resourceDir = QStringLiteral(SKYVANE_SOURCE_DIR "/res");

// Succeeds only on a normal exit with code 0 within two minutes. On failure the tool's error text
// goes to the test log and *output keeps what it held before.
bool run(const QString &tool, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning().noquote() << tool << arguments.join(' ')
                             << "failed:" << process.readAllStandardError();
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

// Works at odd offsets too and gives the same number whatever the host's byte order.
quint16 word(const QByteArray &data, int offset)
{
    return qFromLittleEndian<quint16>(data.constData() + offset);
}

quint32 dword(const QByteArray &data, int offset)
{
    return qFromLittleEndian<quint32>(data.constData() + offset);
}

// Rounds up to a multiple of 4: 30 becomes 32, and 32 stays 32.
int alignedTo4(int offset)
{
    return (offset + 3) & ~3;
}

// One block of a version resource: a key, a value and nested blocks.
struct VersionBlock {
    QString key;
    // Raw bytes without the padding around them; for a text block this is UTF-16, which text()
    // decodes.
    QByteArray value;
    bool isText = false;
    QVector<VersionBlock> children;
};

// Reads the block at offset and, by recursion, those nested in it. A block starts with three words
// (total length, value length, type), then a zero-terminated UTF-16 key, the value and the
// children, each aligned to 4 bytes from the start of data, so data must begin at the root block.
// For a block at 0 with the key "ProductName", the terminator is at 6 + 22 = 28 and the value
// starts at 30 rounded up to 32.
VersionBlock readVersionBlock(const QByteArray &data, int offset)
{
    VersionBlock block;
    const int end = offset + word(data, offset);
    const int valueLength = word(data, offset + 2);
    block.isText = word(data, offset + 4) == 1;
    int position = offset + 6;
    while (word(data, position) != 0) {
        block.key += QChar(word(data, position));
        position += 2;
    }
    position = alignedTo4(position + 2);
    // The length of a text value counts UTF-16 units, that of a binary value counts bytes.
    const int valueBytes = block.isText ? valueLength * 2 : valueLength;
    block.value = data.mid(position, valueBytes);
    position = alignedTo4(position + valueBytes);
    // Without children, position has already reached or passed end here: a text value of 7 units
    // at 32 ends the block at 46, and position is 48.
    while (position < end) {
        block.children.append(readVersionBlock(data, position));
        // A block's length leaves out the padding behind it, so the next sibling starts at the
        // rounded-up offset.
        position = alignedTo4(position + word(data, position));
    }
    return block;
}

QString text(const QByteArray &utf16)
{
    QString result =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(utf16.constData()), utf16.size() / 2);
    // The stored length may include the terminator; dropping it lets a value that holds nothing
    // else compare as empty.
    while (result.endsWith(QChar(0)))
        result.chop(1);
    return result;
}

} // namespace

void WindowsResourcesTest::initTestCase()
{
    if (qEnvironmentVariable("SKYVANE_RESOURCES_OF") == QLatin1String("Skyvane.scr")) {
        program = QStringLiteral(SKYVANE_WINDOWS_BUILD "/Skyvane.scr");
        if (!QFileInfo::exists(program))
            QSKIP(qPrintable(program + " is not built: scripts/windows builds it"));
        if (QStandardPaths::findExecutable(QStringLiteral("wrestool")).isEmpty())
            QSKIP("wrestool is not installed (package icoutils)");
        // The finished program needs no compiler, so the checks for the mingw tools and the build
        // below are passed over.
        return;
    }
    for (const char *tool : {"x86_64-w64-mingw32-windres", "x86_64-w64-mingw32-g++", "wrestool"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed (packages mingw-w64, icoutils)")
                                 .arg(QString::fromLatin1(tool))));
    }
    QVERIFY(work.isValid());
    const QString object = work.filePath(QStringLiteral("resources.o"));
    const QString source = work.filePath(QStringLiteral("main.cpp"));
    program = work.filePath(QStringLiteral("resources.exe"));
    QFile mainFile(source);
    QVERIFY(mainFile.open(QIODevice::WriteOnly));
    // The linker needs an entry point; the resources are all that matters in this program.
    mainFile.write("int main() { return 0; }\n");
    mainFile.close();
    QVERIFY(
        run(QStringLiteral("x86_64-w64-mingw32-windres"),
            {QStringLiteral("--include-dir"), resourceDir, resourceDir + "/Skyvane.rc", object}));
    QVERIFY(run(QStringLiteral("x86_64-w64-mingw32-g++"),
                {QStringLiteral("-mwindows"), source, object, QStringLiteral("-o"), program}));
}

// Without an output file wrestool writes the resource to standard output. If it fails, the result
// is empty.
QByteArray WindowsResourcesTest::extract(const QStringList &selection)
{
    QByteArray output;
    run(QStringLiteral("wrestool"),
        QStringList{QStringLiteral("-x")} + selection + QStringList{program}, &output);
    return output;
}

void WindowsResourcesTest::iconGroupHoldsSixImages()
{
    QByteArray listing;
    QVERIFY(run(QStringLiteral("wrestool"), {QStringLiteral("-l"), program}, &listing));
    QVERIFY2(listing.contains("--type=14 --name='IDI_ICON1'"), listing.constData());

    // The group comes back as an .ico file: a directory of entries, then the images.
    const QByteArray icon =
        extract({QStringLiteral("--type=14"), QStringLiteral("--name=IDI_ICON1")});
    QVERIFY(icon.size() > 6);
    QCOMPARE(word(icon, 0), quint16(0));
    QCOMPARE(word(icon, 2), quint16(1));
    // The loop below relies on this count: a mismatch leaves the test before any entry is read.
    QCOMPARE(word(icon, 4), quint16(6));

    QList<int> sizes;
    for (int entry = 0; entry < 6; ++entry) {
        const int at = 6 + entry * 16;
        // Width and height take one byte each, so 256 is stored as 0. The cast keeps 128 from
        // turning negative where char is signed.
        const int size = quint8(icon.at(at)) == 0 ? 256 : quint8(icon.at(at));
        QCOMPARE(quint8(icon.at(at + 1)) == 0 ? 256 : quint8(icon.at(at + 1)), size);
        QCOMPARE(word(icon, at + 6), quint16(32));
        // The entry holds the image's length at +8 and its offset from the start of the file at
        // +12; for entry 2, at is 38 and the offset is read at 50.
        const QByteArray image = icon.mid(int(dword(icon, at + 12)), int(dword(icon, at + 8)));
        if (size == 256) {
            QVERIFY2(image.startsWith("\x89PNG\r\n\x1a\n"), "the 256 image is stored as PNG");
            const QImage png = QImage::fromData(image, "PNG");
            QCOMPARE(png.size(), QSize(256, 256));
            QVERIFY(png.hasAlphaChannel());
        } else {
            // A device-independent bitmap: its header says 32 bits and twice the height
            // (colour rows followed by the transparency mask).
            QCOMPARE(dword(image, 0), quint32(40));
            QCOMPARE(int(dword(image, 4)), size);
            QCOMPARE(int(dword(image, 8)), 2 * size);
            QCOMPARE(word(image, 14), quint16(32));
        }
        sizes.append(size);
    }
    // The order of the images in the group does not matter, but a missing or repeated size fails
    // the comparison.
    std::sort(sizes.begin(), sizes.end());
    QCOMPARE(sizes, (QList<int>{16, 32, 48, 64, 128, 256}));
}

void WindowsResourcesTest::versionStrings()
{
    const VersionBlock root =
        readVersionBlock(extract({QStringLiteral("--raw"), QStringLiteral("--type=16")}), 0);
    QCOMPARE(root.key, QStringLiteral("VS_VERSION_INFO"));
    QMap<QString, QString> strings;
    // Strings sit two levels further down, in tables below StringFileInfo. All tables go into one
    // map, where a later table replaces an equal key.
    for (const VersionBlock &info : root.children) {
        if (info.key != QLatin1String("StringFileInfo"))
            continue;
        for (const VersionBlock &table : info.children)
            for (const VersionBlock &entry : table.children)
                strings.insert(entry.key, text(entry.value));
    }
    QCOMPARE(strings.value(QStringLiteral("ProductName")), QStringLiteral("Skyvane"));
    QCOMPARE(strings.value(QStringLiteral("OriginalFilename")), QStringLiteral("Skyvane.scr"));
    for (auto field = strings.cbegin(); field != strings.cend(); ++field) {
        if (field.key() != QLatin1String("ProductName") &&
            field.key() != QLatin1String("OriginalFilename"))
            QVERIFY2(field.value().isEmpty(), qPrintable(field.key() + " is not empty"));
    }
    // The loop above sees only fields that exist, so the presence of these two empty ones needs
    // its own check.
    QVERIFY(strings.contains(QStringLiteral("FileVersion")));
    QVERIFY(strings.contains(QStringLiteral("ProductVersion")));
}

void WindowsResourcesTest::fixedVersionIsZero()
{
    const VersionBlock root =
        readVersionBlock(extract({QStringLiteral("--raw"), QStringLiteral("--type=16")}), 0);
    const QByteArray &fixed = root.value;
    QCOMPARE(fixed.size(), 52);
    QCOMPARE(dword(fixed, 0), quint32(0xFEEF04BD));
    // Fields are counted in units of four bytes: 2 to 5 cover bytes 8 to 23.
    for (int field = 2; field < 6; ++field) // file version, then product version, high and low
        QCOMPARE(dword(fixed, field * 4), quint32(0));
}

void WindowsResourcesTest::importsOnlySystemLibraries()
{
    // A saver is copied alone into the system folder: every DLL it needs must be one of
    // Windows' own, as wine's implementations of them stand for here.
    const QDir systemLibraries(QStringLiteral("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"));
    // One DLL that belongs to every Windows stands for the whole directory being there.
    if (!systemLibraries.exists(QStringLiteral("kernel32.dll")))
        QSKIP("wine64 is not installed (Debian package wine64): no list of Windows' own DLLs");
    QByteArray headers;
    QVERIFY(run(QStringLiteral("x86_64-w64-mingw32-objdump"), {QStringLiteral("-p"), program},
                &headers));
    QStringList imports;
    const QRegularExpression dllName(QStringLiteral("DLL Name: (\\S+)"));
    for (auto match = dllName.globalMatch(QString::fromLatin1(headers)); match.hasNext();)
        imports.append(match.next().captured(1));
    // Guards against an empty list, for instance if objdump's wording did not match, which would
    // pass the check below unnoticed.
    QVERIFY(imports.contains(QStringLiteral("KERNEL32.dll"), Qt::CaseInsensitive));
    QStringList foreign;
    for (const QString &library : imports) {
        // Import names come in any case, but the lookup is on a case-sensitive file system:
        // KERNEL32.dll is looked up as kernel32.dll.
        if (!systemLibraries.exists(library.toLower()))
            foreign.append(library);
    }
    QVERIFY2(foreign.isEmpty(), qPrintable("not Windows' own: " + foreign.join(' ')));
}

QTEST_GUILESS_MAIN(WindowsResourcesTest)
#include "tst_windows_resources.moc"
