// The colour a debug vertex stage hands on.
in vec4 lineColour;
out vec4 fragColour;

void main()
{
    fragColour = lineColour;
}
