// Runs a module's tests. Each test brings up what it needs of the system itself,
// so a failing fixture never hides the tests of another topic.
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
