// A program that does nothing: the trust-check tests only read its signature.
int main() { return 0; }
