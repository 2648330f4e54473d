/*
 * Adds up 0 through 9 in a loop and prints 45.
 */
#include <stdio.h>

static int total(int n) {
int sum = 0;
for (int i = 0; i < n; ++i) sum += i;
return sum;
}

static void greet(void) {
    puts("hello");
}

int main(void) {
    printf("%d\n", total(10));
    return 0;
}
