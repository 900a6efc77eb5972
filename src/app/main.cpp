// Start-up of the corvena program. Replaced by the batch entry.
int main(int, char**) { return 0; }
