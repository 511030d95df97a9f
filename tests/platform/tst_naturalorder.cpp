// The order of names in both programs' file lists: the one file managers
// use, and a total one.
#include "naturalorder.h"

#include <QTest>

#include <algorithm>

class TestNaturalOrder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the expected sign of naturalCompare(a, b), and the reversed call must give
    // its negation.
    void compare_data();
    void compare();
    void sortsLikeAFileManager();
};

void TestNaturalOrder::compare_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("sign");
    QTest::newRow("numbers by value") << "img2.jpg"
                                      << "img10.jpg" << -1;
    // Numbers with more digits than a 64-bit integer holds still compare by value: twenty nines
    // sort before a one followed by twenty zeros.
    QTest::newRow("long numbers") << "p99999999999999999999"
                                  << "p100000000000000000000" << -1;
    // A digit of another script counts by its numeric value, so this name sorts before img10.
    QTest::newRow("digits of another script by value")
        << QString::fromUtf8("img\u0663") << "img10" << -1;
    // Case is ignored at the first level: "Apple" sorts before "banana" although 'A' has a lower
    // code than 'b'.
    QTest::newRow("letter case ignored") << "Apple"
                                         << "banana" << -1;
    QTest::newRow("case ignored before a later letter") << "ABC"
                                                        << "abd" << -1;
    // When the values are equal, fewer leading zeros sort first: img7 before img007, and img0
    // before img00.
    QTest::newRow("fewer leading zeros first") << "img7"
                                               << "img007" << -1;
    QTest::newRow("a lone zero before two") << "img0"
                                            << "img00" << -1;
    // The levels apply in order: letters first, then leading zeros, then case. So img007a sorts
    // before img7b because a < b decides before the zeros do.
    QTest::newRow("zeros count less than a later letter") << "img007a"
                                                          << "img7b" << -1;
    // Leading zeros outrank case: Img7 sorts before img007 even though the lower-case-first rule
    // alone would order them the other way.
    QTest::newRow("zeros count more than case") << "Img7"
                                                << "img007" << -1;
    QTest::newRow("case last, lower case first") << "photo.jpg"
                                                 << "Photo.jpg" << -1;
    QTest::newRow("case counts less than a later letter") << "Photo.a"
                                                          << "photo.b" << -1;
    QTest::newRow("equal") << "x1"
                           << "x1" << 0;
    QTest::newRow("prefix first") << "img"
                                  << "img1" << -1;
    // A digit sorts before any letter at the same position, whatever its value.
    QTest::newRow("digits before letters") << "1a"
                                           << "a1" << -1;
    QTest::newRow("digits before letters, any digits") << "a9"
                                                       << "aa" << -1;
}

void TestNaturalOrder::compare()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    QCOMPARE(naturalCompare(a, b), sign);
    QCOMPARE(naturalCompare(b, a), -sign);
}

void TestNaturalOrder::sortsLikeAFileManager()
{
    const QStringList listed{"a.txt",      "img1.png",  "Img2.png",  "img7.png", "IMG7.png",
                             "img007.png", "img10.png", "photo.jpg", "Photo.jpg"};
    // Every pair in order, so that the order is also transitive here.
    for (qsizetype i = 0; i < listed.size(); ++i)
        for (qsizetype j = i + 1; j < listed.size(); ++j)
            QVERIFY2(naturalCompare(listed[i], listed[j]) < 0,
                     qPrintable(listed[i] + QLatin1String(" / ") + listed[j]));
    QStringList shuffled = listed;
    std::reverse(shuffled.begin(), shuffled.end());
    // Reversing and then rotating by four scrambles the list in a fixed way, with no randomness,
    // so a failure can be repeated exactly.
    std::rotate(shuffled.begin(), shuffled.begin() + 4, shuffled.end());
    std::sort(shuffled.begin(), shuffled.end(), naturalLess);
    QCOMPARE(shuffled, listed);
}

QTEST_GUILESS_MAIN(TestNaturalOrder)
#include "tst_naturalorder.moc"
