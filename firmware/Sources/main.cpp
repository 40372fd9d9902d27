/* Application entry. The calculator dialogue comes with the console; until then main idles. */
int main(void)
{
    for (;;) {
    }
}
