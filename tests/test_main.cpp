#include <clocale>
#include <locale>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Take the locale of the environment, as a desktop program would, so that a run under
    // LC_ALL=de_DE.UTF-8 shows whether any number text leaks the decimal comma.
    std::setlocale(LC_ALL, "");
    try {
        std::locale::global(std::locale(""));
    } catch (...) {
        // An unknown locale name in the environment: keep the classic one.
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
