// The "radial" technique of the platform's debug effect: a 2D texture in polar form, u the angle about the
// rectangle's centre (0 along +x, growing counter-clockwise) and v the distance from the centre, 1 at the
// nearest edge. Outside that circle nothing is drawn.
in vec2 texCoords;
out vec4 colour;

uniform sampler2D imageTexture;

void main()
{
    vec2 p = texCoords * 2.0 - 1.0;
    float radius = length(p);
    if (radius > 1.0)
        discard;
    float angle = atan(p.y, p.x);
    float u = fract(angle / 6.28318530718 + 1.0);
    colour = texture(imageTexture, vec2(u, radius));
}
