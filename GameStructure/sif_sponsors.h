// The Sponsorship page: the offers for the current garage car's vehicle
// class (built by the sponsor list, career/sponsor.h), the class's sponsor
// and contract, one offer on show with the car painted in its colours, and
// the acceptance of the offer on show. Main thread only.
#pragma once

void sif_prepare_sponsors();
void sif_show_sponsor_offer();
void sif_next_sponsor();
void sif_prev_sponsor();
void sif_accept_offer();
