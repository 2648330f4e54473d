/*
 * Prints 45, the sum of 0 through 9, then hello and world.
 */
#include <stdio.h>

static void greet(void) {
    puts("hello");
    puts("world");
}

static int sum_to(int n) {
    int sum = 0;
    for (int i = 0; i < n; ++i) sum += i;
    return sum;
}

int main(void) {
    printf("%d\n", sum_to(10));
    greet();
    return 0;
}
