// A reverse Polish calculator on a template stack.
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Number arguments are pushed, and each operator replaces the top two values with its result; push
// and pop return false when the fixed array is full or empty.
template <typename T, int N> class Stack {
    T items[N];
    int top = 0;
public:
    bool push(T v) { if (top == N) return false; items[top++] = v; return true; }
    bool pop(T &v) { if (!top) return false; v = items[--top]; return true; }
    int size() const { return top; }
};

int main(int argc, char **argv)
{
    Stack<long, 64> stack;
    for (int i = 1; i < argc; i++) {
        const char *t = argv[i];
        long a, b;
        if (std::strlen(t) == 1 && std::strchr("+-*/", t[0])) {
            // The right operand was pushed last, so it pops first: 7 2 - gives 5.
            if (!stack.pop(b) || !stack.pop(a)) { std::puts("stack empty"); return 1; }
            long r = t[0] == '+' ? a + b : t[0] == '-' ? a - b : t[0] == '*' ? a * b : b ? a / b : 0;
            stack.push(r);
        } else {
            stack.push(std::strtol(t, nullptr, 10));
        }
    }
    long result = 0;
    // On an empty stack pop leaves result at 0.
    stack.pop(result);
    std::printf("%ld (%d left)\n", result, stack.size());
}
