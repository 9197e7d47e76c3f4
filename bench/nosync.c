/* Preloaded by compare.sh to time tarnel-cli without its closing syncfs. */
int syncfs(int fd) {
  (void)fd;
  return 0;
}
