#include <gtest/gtest.h>

#include <QTextCodec>

int main(int argc, char** argv)
{
    // Fatal assertions end the process: death tests re-run the binary for each one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Narrow text in tests is UTF-8 whatever the machine's locale is.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
