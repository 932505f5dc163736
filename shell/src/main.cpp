#include "lib.hpp"

int main() { ostrel::run(); }
