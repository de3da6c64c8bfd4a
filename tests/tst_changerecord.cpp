// The record of a run's changes: its CSV fields (formula cells escaped so that a reader gets the
// value back), and its file (RecordFile): never over anything that exists, readable by its owner
// only whatever the umask, in place only when published and then never over a file that appeared
// meanwhile, nothing left behind by a record that is dropped before its commit was sent, and a
// later run's clean-up that removes only what is provably a killed run's leftover.

#include "platform/Exceptions.h"
#include "platform/RecordFile.h"
#include "records/ChangeRecord.h"
#include "records/RecordReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Each private slot is a test; a slot ending in _data fills the table of rows that QFETCH reads in
// the slot of the same name, which runs once per row. The static helpers below are not slots, so
// Qt Test does not run them.
class TestChangeRecord : public QObject
{
    Q_OBJECT

    static QByteArray read(const QString &path)
    {
        QFile file(path);
        // A file that cannot be opened reads as an empty array, so a missing file and an empty one
        // compare alike; checks that must tell them apart use QFile::exists.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void write(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        // On failure QVERIFY returns from this helper only; the failure is recorded and the
        // calling test goes on, but the content is not written.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    static QStringList entries(const QString &dir)
    {
        // Hidden lists the dot-named files a record writes, and System lists broken symbolic links
        // and special files such as fifos; sorting by name lets a test compare the listing with a
        // literal list in that order.
        return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    static mode_t modeOf(const QString &path)
    {
        struct stat st {};
        // lstat reports a symbolic link itself, not what it points to; the mask keeps the
        // permission bits with the set-ID and sticky bits, and a path that cannot be stat'ed gives
        // 0.
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    static QString hiddenFile(const QString &dir)
    {
        for (const QString &name : entries(dir)) {
            // The first entry by name that starts with a dot, or an empty string when there is
            // none.
            if (name.startsWith(u'.'))
                return dir + u'/' + name;
        }
        return {};
    }

private slots:
    // The first column is the text of a cell, the second what field() must write for it: left
    // alone, wrapped in quotes with its quotes doubled when it holds a comma, a quote, a line
    // break or a leading blank, or given a leading apostrophe when its first character would start
    // a formula.
    void field_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::newRow("digits") << "000000123" << "000000123";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("comma") << "12,3" << "\"12,3\"";
        QTest::newRow("quote") << "a\"b" << "\"a\"\"b\"";
        QTest::newRow("leading blank") << " 12" << "\" 12\"";
        QTest::newRow("line break") << "1\n2" << "\"1\n2\"";
        QTest::newRow("chinese") << "张三" << "张三";
        // Cells a spreadsheet would run, and one that starts with the escape itself.
        QTest::newRow("formula =") << "=1+1" << "'=1+1";
        QTest::newRow("formula @") << "@SUM(A1)" << "'@SUM(A1)";
        QTest::newRow("formula +") << "+1" << "'+1";
        QTest::newRow("formula -") << "-2+3" << "'-2+3";
        // Both rules at once: the apostrophe goes in front first, then the comma makes the whole
        // cell quoted and each inner quote doubled.
        QTest::newRow("formula with comma") << "=HYPERLINK(\"x\",1)" << "\"'=HYPERLINK(\"\"x\"\",1)\"";
        QTest::newRow("leading tab") << "\t1" << "'\t1";
        // The apostrophe in front is escaped like a formula sign, so that taking one apostrophe
        // off on reading gives '=1 back and not =1.
        QTest::newRow("leading apostrophe") << "'=1" << "''=1";
        // Only the first character decides; an equals sign later in the cell is left alone.
        QTest::newRow("= not first") << "0000=1+1" << "0000=1+1";
    }
    void field()
    {
        QFETCH(QString, text);
        QFETCH(QString, field);
        QCOMPARE(ChangeRecord::field(text), field);
        // Read back as a CSV reader does (quotes off), the value comes back exactly.
        QString cell = field;
        if (cell.startsWith(u'"'))
            cell = cell.mid(1, cell.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
        // cellValue must undo exactly what field added: '=1+1 gives =1+1, and ''=1 gives '=1.
        QCOMPARE(ChangeRecord::cellValue(QStringView(cell)).toString(), text);
    }

    void publishedOnlyWhenAsked()
    {
        // The folder and all in it are removed when dir goes out of scope, after the record's own
        // destructor has run.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cards.csv"));
        {
            ChangeRecord record(path);
            // The last value becomes the fourth column of the expected text below, and the boolean
            // chooses the fifth: true gives the reader category, false the one for a number found
            // only in loans, whose password cell stays empty even when the password is unchanged.
            record.add({QStringLiteral("7"), QStringLiteral("000000007"), true, PasswordChange::FollowsCard, 2});
            record.add({QStringLiteral("12,5"), QStringLiteral("00000012,5"), false, PasswordChange::Unchanged, 1});
            record.add({QStringLiteral("123456789"), QStringLiteral("123456789"), true, PasswordChange::WasEmpty, 0});
            record.add({QStringLiteral("=1+1"), QStringLiteral("00000=1+1"), true, PasswordChange::Unchanged, 0});
            // After finish the rows are on disk but not at the name asked for: the record sits
            // beside it in a hidden file whose name is a dot, the file name, a dot and a suffix.
            record.finish();
            QVERIFY(!QFile::exists(path));
            QVERIFY(record.keptPath().startsWith(dir.filePath(QStringLiteral(".cards.csv."))));
            QVERIFY(QFile::exists(record.keptPath()));
            // publish moves the hidden file to the name; only then does keptPath report that name.
            QVERIFY(record.publish());
            QCOMPARE(record.rows(), 4);
            QCOMPARE(record.keptPath(), path);
        }
        // The header line comes first and the rows follow in the order added, each ended by CR LF;
        // the comma row is quoted and the formula cell escaped, while 00000=1+1 needs no escape
        // since its first character is a digit.
        QCOMPARE(QString::fromUtf8(read(path)),
                 QStringLiteral("原借书证号,新借书证号,密码,移动的借阅记录,类别\r\n"
                                "7,000000007,随证号变更,2,读者\r\n"
                                "\"12,5\",\"00000012,5\",,1,仅见于借阅记录\r\n"
                                "123456789,123456789,原为空，现为证号,0,读者\r\n"
                                "'=1+1,00000=1+1,未变,0,读者\r\n"));
        // Nothing else is left in the folder: the hidden file was moved, not copied.
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("cards.csv")});
    }

    // A dropped record leaves nothing; one whose commit was sent stays, for the administrator.
    void droppedRecordLeavesNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cards.csv"));
        {
            ChangeRecord record(path);
            record.add({QStringLiteral("7"), QStringLiteral("07"), true, PasswordChange::Unchanged, 0});
            record.finish();
        }
        // A record finished but neither published nor marked as sent left nothing behind once it
        // was destroyed.
        QCOMPARE(entries(dir.path()), QStringList());
        QString kept;
        {
            ChangeRecord record(path);
            record.add({QStringLiteral("7"), QStringLiteral("07"), true, PasswordChange::Unchanged, 0});
            record.finish();
            // After commitSent the kept file ends in .committing and outlives the record; its
            // content is the signature line and the one row.
            record.commitSent();
            kept = record.keptPath();
        }
        QVERIFY2(kept.endsWith(QStringLiteral(".committing")), qPrintable(kept));
        QCOMPARE(entries(dir.path()), QStringList{QFileInfo(kept).fileName()});
        QCOMPARE(read(kept), ChangeRecord::signature() + "7,07,未变,0,读者\r\n");
    }

    // Nothing that is at the name is written, replaced or followed: refused before the run.
    void existingNamesRefused_data()
    {
        // The second column is the word the messages use for what is at the name.
        QTest::addColumn<QString>("make");
        QTest::addColumn<QString>("kind");
        QTest::newRow("a file") << "file" << "文件";
        QTest::newRow("a folder") << "folder" << "文件夹";
        QTest::newRow("a symbolic link to nowhere") << "dangling" << "符号链接";
        QTest::newRow("a symbolic link to a file") << "link" << "符号链接";
        QTest::newRow("a device") << "device" << "设备文件";
        QTest::newRow("a named pipe") << "fifo" << "命名管道";
    }
    void existingNamesRefused()
    {
        QFETCH(QString, make);
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("cards.csv"));
        const QByteArray native = QFile::encodeName(path);
        const QString target = dir.filePath(QStringLiteral("target.txt"));
        if (make == QStringLiteral("file")) {
            write(path, "an older record\n");
        } else if (make == QStringLiteral("folder")) {
            QVERIFY(QDir().mkdir(path));
        } else if (make == QStringLiteral("dangling")) {
            // A relative target that does not exist, so the link dangles.
            QVERIFY(::symlink("nowhere.csv", native.constData()) == 0);
        } else if (make == QStringLiteral("link")) {
            write(target, "someone's file\n");
            QVERIFY(::symlink(QFile::encodeName(target).constData(), native.constData()) == 0);
        } else if (make == QStringLiteral("device")) {
            // The device case uses an existing device instead of one made in the folder; it too
            // must come out of the test untouched.
            path = QStringLiteral("/dev/null");
        } else {
            QVERIFY(::mkfifo(native.constData(), 0600) == 0);
        }
        // The listing, inode and type are taken before the attempt so that afterwards a replaced
        // entry can be told from the same one; lstat keeps a link from being followed.
        const QStringList before = entries(dir.path());
        struct stat was {};
        QVERIFY(::lstat(QFile::encodeName(path).constData(), &was) == 0);

        // refusal gives the reason as text without making a record; the constructor must refuse
        // with the same kind word.
        QCOMPARE(RecordFile::refusal(path),
                 QStringLiteral("%1已经存在（%2），不会写入或替换它：请给一个还不存在的文件名").arg(path, kind));
        try {
            // Construction itself throws, before any row, so a run never starts against a name
            // that exists.
            ChangeRecord record(path);
            QFAIL("the record was made");
        } catch (const EAbort &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("无法写入变更记录%1：已经有一个同名的%2").arg(path, kind)),
                     qPrintable(e.message()));
        }
        QCOMPARE(entries(dir.path()), before);
        struct stat now {};
        QVERIFY(::lstat(QFile::encodeName(path).constData(), &now) == 0);
        // Same inode and mode: the entry was neither replaced nor changed in type or permissions;
        // for the two cases with content the bytes are unchanged too, including the file a link
        // points to.
        QCOMPARE(now.st_ino, was.st_ino);
        QCOMPARE(now.st_mode, was.st_mode);
        if (make == QStringLiteral("file"))
            QCOMPARE(read(path), QByteArray("an older record\n"));
        if (make == QStringLiteral("link"))
            QCOMPARE(read(target), QByteArray("someone's file\n"));
    }

    void refusedWhereItCannotBeWritten_data()
    {
        QTest::addColumn<QString>("where");
        // A parent folder that does not exist, and a name that ends with a slash and so can only
        // be a folder.
        QTest::newRow("missing folder") << "no/such/folder/cards.csv";
        QTest::newRow("a folder's name with a slash") << "sub/";
    }
    void refusedWhereItCannotBeWritten()
    {
        QFETCH(QString, where);
        QTemporaryDir dir;
        const QString path = dir.filePath(where);
        try {
            ChangeRecord record(path);
            QFAIL("the record was made");
        } catch (const EAbort &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("无法写入变更记录")), qPrintable(e.message()));
            // The message ends by saying the system made no change, as the record is refused
            // before the run.
            QVERIFY(e.message().endsWith(QStringLiteral("系统没有做任何改动")));
        }
        // Not even a hidden file is left behind when the record cannot be made.
        QCOMPARE(entries(dir.path()), QStringList());
    }

    // Readable by its owner only whatever the umask; by its group too in a set-group-ID folder.
    void modes_data()
    {
        QTest::addColumn<int>("umask");
        QTest::addColumn<bool>("setGroupId");
        QTest::addColumn<int>("mode");
        // The expected mode ignores the umask: 0600 in a plain folder, 0640 when the folder
        // carries the set-group-ID bit.
        QTest::newRow("umask 000") << 0000 << false << 0600;
        QTest::newRow("umask 022") << 0022 << false << 0600;
        QTest::newRow("umask 077") << 0077 << false << 0600;
        QTest::newRow("umask 000, set-group-ID folder") << 0000 << true << 0640;
        QTest::newRow("umask 077, set-group-ID folder") << 0077 << true << 0640;
    }
    void modes()
    {
        QFETCH(int, umask);
        QFETCH(bool, setGroupId);
        QFETCH(int, mode);
        QTemporaryDir dir;
        if (setGroupId)
            QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 02750) == 0);
        // The umask holds for the whole process; the old one is put back once the record is gone
        // so later tests keep it.
        const mode_t previous = ::umask(mode_t(umask));
        const QString path = dir.filePath(QStringLiteral("cards.csv"));
        const QString note = dir.filePath(QStringLiteral("cards.csv.unconfirmed"));
        QString hidden;
        {
            ChangeRecord record(path);
            hidden = record.keptPath();
            // The mode is already right on the hidden file, before any row is written.
            QCOMPARE(int(modeOf(hidden)), mode);
            QVERIFY(record.publish());
            // writeNew gives an empty string when it made the file and a reason when the name
            // exists; the second call leaves the first content in place, as the read below shows.
            QCOMPARE(RecordFile::writeNew(note, "a note\n"), QString());
            QCOMPARE(RecordFile::writeNew(note, "another\n"), QStringLiteral("已经存在"));
        }
        ::umask(previous);
        // The published file and the note have the same mode the hidden file had.
        QCOMPARE(int(modeOf(path)), mode);
        QCOMPARE(int(modeOf(note)), mode);
        QCOMPARE(read(note), QByteArray("a note\n"));
    }

    // A file that appears at the name while the run works is not replaced: the record stays,
    // complete, where it was written, and says where.
    void publishNeverReplaces_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("a file appeared") << false;
        QTest::newRow("a folder appeared") << true;
    }
    void publishNeverReplaces()
    {
        QFETCH(bool, folder);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cards.csv"));
        ChangeRecord record(path);
        record.add({QStringLiteral("7"), QStringLiteral("07"), true, PasswordChange::Unchanged, 0});
        record.finish();
        // The commit is marked sent before anything appears, so a failed publish must keep the
        // file rather than remove it.
        record.commitSent();
        if (folder)
            QVERIFY(QDir().mkdir(path));
        else
            write(path, "someone else's\n");
        QString why;
        // publish gives false with a reason, and the record stays under its own path, complete;
        // what appeared at the name is left as it was.
        QVERIFY(!record.publish(&why));
        QCOMPARE(why, QStringLiteral("这期间出现了一个同名的文件或文件夹，没有替换它"));
        QVERIFY(record.keptPath() != path);
        QCOMPARE(read(record.keptPath()), ChangeRecord::signature() + "7,07,未变,0,读者\r\n");
        if (!folder)
            QCOMPARE(read(path), QByteArray("someone else's\n"));
    }

    // The thread that ends the process on a signal removes the files whose commit was not sent.
    void discardUnsent()
    {
        QTemporaryDir dir;
        // Both records are alive while discardUnsent runs; it is static, yet finds the unsent
        // record's file without being given it.
        ChangeRecord unsent(dir.filePath(QStringLiteral("a.csv")));
        ChangeRecord sent(dir.filePath(QStringLiteral("b.csv")));
        sent.finish();
        sent.commitSent();
        RecordFile::discardUnsent();
        // Only the unsent record's file is gone; the sent one stays for the administrator.
        QVERIFY(!QFile::exists(unsent.keptPath()));
        QVERIFY(QFile::exists(sent.keptPath()));
    }

    // What killed runs left beside the name: removed only where provably a leftover whose commit
    // was never sent; everything else named and kept.
    void leftovers()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cards.csv"));
        const QString other = dir.filePath(QStringLiteral("other.csv"));
        const QByteArray header = ChangeRecord::signature();
        const auto at = [&](const QString &name) { return dir.filePath(name); };
        // Leftovers are named after cards.csv with a six-character suffix; each written file shows
        // one case. toolong7 does not match the pattern and appears in no list, and
        // .other.csv.aB3dE9 belongs to another name.
        write(at(".cards.csv.aB3dE9"), header + "7,07,未变,0,读者\r\n");   // killed before its commit
        write(at(".cards.csv.Zz0000"), "");                                 // killed before its header
        write(at(".cards.csv.Qq1111.committing"), header);                  // killed after sending its commit
        write(at(".cards.csv.Xx2222"), "not a record\n");                   // not ours
        write(at(".cards.csv.toolong7"), header);                           // not the pattern
        write(at(".other.csv.aB3dE9"), header);                             // another name's
        // A symbolic link at a leftover's name is reported as unknown and is neither followed nor
        // removed.
        QVERIFY(::symlink("/etc/passwd", QFile::encodeName(at(".cards.csv.Ll3333")).constData()) == 0);
        // One that a running process holds.
        write(at(".cards.csv.Hh4444"), header);
        // An exclusive flock stands for a run that still holds the file; the lock lasts until the
        // descriptor is closed, which happens only after the clean-up.
        const int held = ::open(QFile::encodeName(at(".cards.csv.Hh4444")).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0);
        QVERIFY(::flock(held, LOCK_EX) == 0);

        // The signature passed here is how a file's first bytes show that a record wrote it.
        const RecordFile::Leftovers found = RecordFile::cleanLeftovers(path, header);
        ::close(held);
        // Each list is in name order, where capital letters sort before small ones: Zz0000 comes
        // before aB3dE9, and Ll3333 before Xx2222. The empty file is removed as a record killed
        // before its header.
        QCOMPARE(found.removed, (QStringList{at(".cards.csv.Zz0000"), at(".cards.csv.aB3dE9")}));
        QCOMPARE(found.committing, QStringList{at(".cards.csv.Qq1111.committing")});
        QCOMPARE(found.inUse, QStringList{at(".cards.csv.Hh4444")});
        QCOMPARE(found.unknown, (QStringList{at(".cards.csv.Ll3333"), at(".cards.csv.Xx2222")}));
        // Only the two removed files are gone; the rest stay, including the ones in no list.
        QCOMPARE(entries(dir.path()),
                 (QStringList{".cards.csv.Hh4444", ".cards.csv.Ll3333", ".cards.csv.Qq1111.committing",
                              ".cards.csv.Xx2222", ".cards.csv.toolong7", ".other.csv.aB3dE9"}));
        // Cleaning for other.csv removes only its own leftover, which the first call left alone.
        QCOMPARE(RecordFile::cleanLeftovers(other, header).removed, QStringList{at(".other.csv.aB3dE9")});
    }

    // The rows an undo accepts: what a run of the length (or the undo of one) could have written,
    // and nothing else. Above 13 a number is padded twelve zeros at a time, so a number left alone
    // after a pass keeps the length that pass gave it.
    void rowsARunCouldWrite_data()
    {
        using D = RecordReader::Direction;
        QTest::addColumn<QStringList>("row");
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("length");
        // An empty problem means the row is accepted; otherwise it is text the message must
        // contain.
        QTest::addColumn<QString>("problem");   // empty: accepted
        const QString followed = ChangeRecord::passwordText(PasswordChange::FollowsCard, true);
        const QString filled = ChangeRecord::passwordText(PasswordChange::WasEmpty, true);
        const QString emptied = ChangeRecord::passwordText(PasswordChange::Emptied, true);
        const QString reader = ChangeRecord::ReaderCategory;
        // The direction is stored as an int because the table column is declared as int.
        const auto row = [](const char *name, const QStringList &cells, D direction, int length, const QString &problem) {
            QTest::newRow(name) << cells << int(direction) << length << problem;
        };
        row("padded to the length", {"7", "000000007", followed, "1", reader}, D::Pads, 9, {});
        // With length 9, 00000007 has 8 characters and cannot be what padding to 9 gave.
        row("one zero short", {"7", "00000007", followed, "1", reader}, D::Pads, 9, QStringLiteral("长度8不是借书证长度9"));
        row("not zeros in front", {"hijack", "1003213405", followed, "0", reader}, D::Pads, 10, QStringLiteral("不是原证号hijack前面补0"));
        row("a number as long as the length", {"123456789", "000123456789", followed, "0", reader}, D::Pads, 9,
            QStringLiteral("不短于借书证长度9"));
        // For length 20, "5" is accepted at 13 characters (twelve zeros) or at 20, but not at 14;
        // for length 30 it is accepted at 25 characters.
        row("L 20: left after the first pass", {"5", "0000000000005", followed, "0", reader}, D::Pads, 20, {});
        row("L 20: padded in two passes", {"5", "00000000000000000005", followed, "0", reader}, D::Pads, 20, {});
        row("L 20: a length no pass gives", {"5", "00000000000005", followed, "0", reader}, D::Pads, 20,
            QStringLiteral("长度14不是借书证长度20"));
        row("L 30: left after the second pass", {"5", QString(24, u'0') + u'5', followed, "0", reader}, D::Pads, 30, {});
        // A reader whose number already had the length keeps it; the only password change such a
        // row may show is an empty password that was given the number.
        row("a password given to an empty one", {"123456789", "123456789", filled, "0", reader}, D::Pads, 9, {});
        row("the number stays, the password follows it", {"123456789", "123456789", followed, "0", reader}, D::Pads, 9,
            QStringLiteral("证号不变的读者"));
        // A padding run never empties a password; only an undo does, as the Unpads rows show.
        row("a run does not empty a password", {"123", "000000123", emptied, "0", reader}, D::Pads, 9, QStringLiteral("密码的去向"));
        row("an unknown password fate", {"123", "000000123", "hijack", "0", reader}, D::Pads, 9, QStringLiteral("密码的去向“hijack”"));
        row("an undo: the zeros taken off", {"000000007", "7", emptied, "1", reader}, D::Unpads, 9, {});
        row("an undo that pads", {"7", "000000007", followed, "1", reader}, D::Unpads, 9,
            QStringLiteral("新证号000000007不短于借书证长度9"));
        row("an undo: a password emptied again", {"123456789", "123456789", emptied, "0", reader}, D::Unpads, 9, {});
        // Either accepts both directions when it is not known which way the chain went.
        row("a chain not known: either way", {"000000007", "7", emptied, "1", reader}, D::Either, 9, {});
        // Rows outside the reader category carry no password cell; one that does is refused.
        row("a number only in loans", {"4", "000000004", "", "2", ChangeRecord::LoanOnlyCategory}, D::Pads, 9, {});
        row("a loan with a password fate", {"4", "000000004", followed, "2", ChangeRecord::LoanOnlyCategory}, D::Pads, 9,
            QStringLiteral("没有密码的去向"));
        // The column named after the category must be in the list passed to implausibleRow, which
        // here holds only lib_fine.fi_card.
        row("a column the run padded", {"5", "000000005", "", "1", ChangeRecord::AlsoCategory + "lib_fine.fi_card"}, D::Pads, 9, {});
        row("a column the run did not pad", {"5", "000000005", "", "1", ChangeRecord::AlsoCategory + "lib_hold.ho_card"}, D::Pads, 9,
            QStringLiteral("不是这次处理一起补0的列"));
        row("a reader left alone", {"45", "000000045", "", "0", ChangeRecord::LeftAloneCategory}, D::Pads, 9, {});
        row("a reader left alone in an undo", {"000000045", "45", "", "0", ChangeRecord::LeftAloneCategory}, D::Unpads, 9,
            QStringLiteral("撤销的记录中没有这一类"));
        // The joined categories need the two numbers equal and are refused in an undo.
        row("loans already under the new number", {"000000007", "000000007", "", "2", ChangeRecord::JoinedCategory}, D::Pads, 9, {});
        row("values of a column already under the new number",
            {"000000007", "000000007", "", "1", ChangeRecord::AlsoJoinedCategory + "lib_fine.fi_card"}, D::Pads, 9, {});
        row("values already under the new number, two numbers",
            {"7", "000000007", "", "1", ChangeRecord::AlsoJoinedCategory + "lib_fine.fi_card"}, D::Pads, 9,
            QStringLiteral("两个证号应当相同"));
        row("values already under the new number, a column the run did not pad",
            {"000000007", "000000007", "", "1", ChangeRecord::AlsoJoinedCategory + "lib_hold.ho_card"}, D::Pads, 9,
            QStringLiteral("不是这次处理一起补0的列"));
        row("values already under the new number in an undo",
            {"000000007", "000000007", "", "1", ChangeRecord::AlsoJoinedCategory + "lib_fine.fi_card"}, D::Unpads, 9,
            QStringLiteral("撤销的记录中没有这一类"));
        // The old number is written escaped by field(); the reader must take the apostrophe off,
        // and the new number 00000=1+1 has the 9 characters the length asks.
        row("a formula, escaped", {"=1+1", "00000=1+1", filled, "1", reader}, D::Pads, 9, {});
        // The length counts characters, not 16-bit units: eight zeros and one character make 9.
        row("a character beyond 16 bits counts once", {QString::fromUtf8("\xF0\xA0\x80\x80"), QString::fromUtf8("00000000\xF0\xA0\x80\x80"),
                                                       followed, "0", reader},
            D::Pads, 9, {});
    }

    // The CSV as a record's reader takes it, whoever wrote it: quotes, doubled quotes, separators
    // and line ends inside quotes, a byte order mark, a last line without its line end.
    void readsCsv_data()
    {
        // Rows follow the header line; numbers lists the old and new number of each card in order.
        QTest::addColumn<QByteArray>("rows");   // after the header line
        QTest::addColumn<QStringList>("numbers");   // old and new number of each card
        const QByteArray reader = ChangeRecord::ReaderCategory.toUtf8();
        QTest::newRow("plain") << QByteArray("7,000000007,,0," + reader + "\r\n") << QStringList{"7", "000000007"};
        QTest::newRow("quoted, with a comma and a doubled quote")
            << QByteArray("\"a,\"\"b\",\"0000a,\"\"b\",,0," + reader + "\r\n") << QStringList{"a,\"b", "0000a,\"b"};
        QTest::newRow("a line end inside quotes")
            << QByteArray("\"x\r\ny\",\"00000x\r\ny\",,0," + reader + "\r\n") << QStringList{"x\r\ny", "00000x\r\ny"};
        // Quotes may open and close inside a field: a"b"c reads as abc.
        QTest::newRow("part quoted, part not") << QByteArray("a\"b\"c,000abc,,0," + reader + "\r\n") << QStringList{"abc", "000abc"};
        QTest::newRow("no line end at the end, two rows")
            << QByteArray("7,000000007,,0," + reader + "\n8,000000008,,0," + reader) << QStringList{"7", "000000007", "8", "000000008"};
        QTest::newRow("empty lines between") << QByteArray("\r\n7,000000007,,0," + reader + "\r\n\r\n") << QStringList{"7", "000000007"};
        // An unclosed quote takes the rest of the text into the field, so the last cell is the
        // category and the row is still read.
        QTest::newRow("a last quote never closed: the rest of the text")
            << QByteArray("8,000000008,,0," + reader + "\r\n7,000000007,,0,\"" + reader) << QStringList{"8", "000000008", "7", "000000007"};
    }
    void readsCsv()
    {
        QFETCH(QByteArray, rows);
        QFETCH(QStringList, numbers);
        // Each table row is read twice, with and without a UTF-8 byte order mark before the
        // header.
        for (const bool bom : {false, true}) {
            const QByteArray content = (bom ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + ChangeRecord::signature() + rows;
            QString why;
            // parse gives no result and sets why when the text is not read as a record; the reason
            // is printed on failure.
            const std::optional<RecordReader::Result> read = RecordReader::parse(content, &why);
            QVERIFY2(read, qPrintable(why));
            QStringList found;
            for (const UndoCard &card : read->cards)
                found << card.oldNumber << card.newNumber;
            QCOMPARE(found, numbers);
        }
    }
    void rowsARunCouldWrite()
    {
        QFETCH(QStringList, row);
        QFETCH(int, direction);
        QFETCH(int, length);
        QFETCH(QString, problem);
        QStringList cells;
        // Cells go through field() so the reader sees them as a record would hold them, escapes
        // included.
        for (const QString &cell : row)
            cells << ChangeRecord::field(cell);
        const QByteArray content = ChangeRecord::signature() + cells.join(u',').toUtf8() + "\r\n";
        // Only lib_fine.fi_card counts as a column the run padded.
        const QString found = RecordReader::implausibleRow(content, RecordReader::Direction(direction), length, {"lib_fine.fi_card"});
        if (problem.isEmpty()) {
            QVERIFY2(found.isEmpty(), qPrintable(found));
        } else {
            QVERIFY2(found.contains(problem), qPrintable(found));
            // Named with its place and its cells.
            QVERIFY2(found.startsWith(QStringLiteral("第2行（%1）：").arg(cells.join(u','))), qPrintable(found));
        }
    }
};

// Provides main with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestChangeRecord)
#include "tst_changerecord.moc"
