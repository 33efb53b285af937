/* Only gtk_init: vendril's look-up of gtk_exit fails here. */
void gtk_init(int* argc, char*** argv) {
  (void)argc;
  (void)argv;
}
