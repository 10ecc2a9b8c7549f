/* friso (Debian's libfriso-dev) over the benchmark texts, in complex and simple mode.
 *
 *   friso_segment FRISO_INI TEXTS [ROUNDS]
 *
 * Prints the lexicon load time, then per mode the time per text of the fastest of ROUNDS
 * rounds over all the texts (every token of each text taken), measured with
 * CLOCK_MONOTONIC. Built by bench/textseg_compare.sh with the system's C compiler. */
#include <friso.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double Now(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: friso_segment FRISO_INI TEXTS [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 3 ? atoi(argv[3]) : 5;

  FILE* in = fopen(argv[2], "r");
  if (in == NULL) {
    perror(argv[2]);
    return 1;
  }
  size_t count = 0, capacity = 1024;
  char** texts = malloc(capacity * sizeof *texts);
  char* line = NULL;
  size_t line_capacity = 0;
  ssize_t length;
  while ((length = getline(&line, &line_capacity, in)) > 0) {
    if (line[length - 1] == '\n') line[length - 1] = '\0';
    if (count == capacity) texts = realloc(texts, (capacity *= 2) * sizeof *texts);
    texts[count++] = strdup(line);
  }
  free(line);
  fclose(in);

  double start = Now();
  friso_t friso = friso_new();
  friso_config_t config = friso_new_config();
  if (friso_init_from_ifile(friso, config, argv[1]) != 1) {
    fprintf(stderr, "friso cannot start from %s\n", argv[1]);
    return 1;
  }
  const double load = Now() - start;
  printf("friso: lexicon load %.0f ms\n", load * 1e3);

  const struct {
    const char* name;
    friso_mode_t mode;
  } modes[] = {{"complex", __FRISO_COMPLEX_MODE__}, {"simple", __FRISO_SIMPLE_MODE__}};
  friso_task_t task = friso_new_task();
  for (size_t m = 0; m < sizeof modes / sizeof modes[0]; ++m) {
    friso_set_mode(config, modes[m].mode);
    double best = 1e30;
    size_t tokens = 0;
    for (int round = 0; round <= rounds; ++round) { /* round 0 warms up */
      tokens = 0;
      start = Now();
      for (size_t t = 0; t < count; ++t) {
        friso_set_text(task, texts[t]);
        while (config->next_token(friso, config, task) != NULL) ++tokens;
      }
      const double per_text = (Now() - start) / (double)count;
      if (round > 0 && per_text < best) best = per_text;
    }
    printf("friso %s mode: %.1f us per text (fastest of %d rounds over %zu texts, %zu tokens)\n",
           modes[m].name, best * 1e6, rounds, count, tokens);
  }
  friso_free_task(task);
  friso_free_config(config);
  friso_free(friso);
  for (size_t t = 0; t < count; ++t) free(texts[t]);
  free(texts);
  return 0;
}
