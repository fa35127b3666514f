/* Preloaded by scripts/sanitize: libraries stay mapped until the process ends,
 * so that LeakSanitizer can still name their frames and see their data. */
int dlclose(void *handle)
{
    (void)handle;
    return 0;
}
