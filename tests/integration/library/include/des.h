/* Prints the example consumer's lines; returns 0. */
int des_examples(void);
